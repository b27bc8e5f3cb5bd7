// A whole fleet run hosted as the front ends host it, the caller waiting for its results.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "fleet/hosted_run.h"

namespace ostrel::support {

// Output nobody reads, for a run whose results are all that is looked at.
class SilentOutput : public FleetObserver {
 public:
  void On(const FleetEvent&) override {}
};

namespace fleet_run {

// Said when the hosted run tears its loop part down: the run has ended, or never started,
// and Wait() returns at once from then on.
struct TearDown {
  std::mutex mutex;
  std::condition_variable said;
  bool done = false;
};

class TearDownWatch : public HostedRun::LoopPart {
 public:
  explicit TearDownWatch(TearDown& tear_down) : tear_down_(tear_down) {}
  ~TearDownWatch() override {
    std::lock_guard lock(tear_down_.mutex);
    tear_down_.done = true;
    tear_down_.said.notify_all();
  }

 private:
  TearDown& tear_down_;
};

}  // namespace fleet_run

// nullopt when the run did not end within `limit` (it is stopped at once then) or could not
// start; `while_waiting` is called every `poll` meanwhile, for a caller that samples the run
// as it goes.
inline std::optional<std::vector<DeviceResult>> RunFleet(
    const FleetSettings& settings, std::vector<DeviceTarget> targets, FleetObserver& observer,
    std::chrono::milliseconds limit, const std::function<void()>& while_waiting = {},
    std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
  fleet_run::TearDown tear_down;
  HostedRun run;
  run.Start(settings, std::move(targets), observer, nullptr,
            [&tear_down] { return std::make_unique<fleet_run::TearDownWatch>(tear_down); });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto torn_down = [&tear_down] { return tear_down.done; };
  std::unique_lock lock(tear_down.mutex);
  while (!tear_down.said.wait_for(lock, poll, torn_down) &&
         std::chrono::steady_clock::now() < deadline) {
    if (!while_waiting) continue;
    lock.unlock();
    while_waiting();
    lock.lock();
  }
  const bool ended = torn_down();
  lock.unlock();
  if (!ended) run.StopNow();
  HostedRun::Ended end = run.Wait();
  if (!ended || !end.cannot_start.empty()) return std::nullopt;
  return std::move(end.results);
}

}  // namespace ostrel::support
