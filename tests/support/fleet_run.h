// The fleet runner driven as a front end drives it: made, started and torn down on an I/O
// thread of its own, the caller waiting for the whole run's results.
#pragma once

#include <asio/post.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "fleet/fleet_runner.h"
#include "link/io_thread.h"

namespace ostrel::support {

// Output nobody reads, for a run whose results are all that is looked at.
class SilentOutput : public FleetObserver {
 public:
  void On(const FleetEvent&) override {}
};

// nullopt when the run did not end within `limit`; `while_waiting` is called every `poll`
// meanwhile, for a caller that samples the run as it goes.
inline std::optional<std::vector<DeviceResult>> RunFleet(
    const FleetSettings& settings, std::vector<DeviceTarget> targets, FleetObserver& observer,
    std::chrono::milliseconds limit, const std::function<void()>& while_waiting = {},
    std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
  std::promise<std::vector<DeviceResult>> done;
  auto finished = done.get_future();
  IoThread io;
  std::unique_ptr<FleetRunner> runner;
  asio::post(io.Context(), [&] {
    runner = std::make_unique<FleetRunner>(
        io.Context(), settings, std::move(targets), observer, nullptr,
        [&done](std::vector<DeviceResult> results) { done.set_value(std::move(results)); });
    runner->Start();
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  while (!(ended = finished.wait_for(poll) == std::future_status::ready) &&
         std::chrono::steady_clock::now() < deadline) {
    if (while_waiting) while_waiting();
  }
  std::promise<void> torn_down;
  asio::post(io.Context(), [&] {
    runner.reset();
    torn_down.set_value();
  });
  torn_down.get_future().wait();
  if (!ended) return std::nullopt;
  return finished.get();
}

}  // namespace ostrel::support
