// A front end's I/O thread and the one run on it at a time.
#include "fleet/hosted_run.h"

#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <system_error>

namespace ostrel {

HostedRun::~HostedRun() { Shutdown(); }

void HostedRun::Start(FleetSettings settings, std::vector<DeviceTarget> devices,
                      FleetObserver& observer, WireTap* tap, MakeLoopPart make_part) {
  {
    std::lock_guard lock(mutex_);
    active_ = true;
    stops_ = 0;
    ended_ = {};
  }
  asio::post(io_.Context(), [this, settings = std::move(settings), devices = std::move(devices),
                             &observer, tap, make_part = std::move(make_part)]() mutable {
    const uint64_t generation = ++generation_;
    finished_ = false;
    // The runner reports its end from inside its own handler: it is torn down after that.
    auto finished = [this, generation](std::vector<DeviceResult> results) {
      finished_ = true;
      // Moved all the way, never copied: ten thousand results are megabytes. A plain capture
      // of a reference to const would be a const member, copied on every move of the handler.
      asio::post(io_.Context(), [this, generation, results = std::move(results)]() mutable {
        TearDown(generation, Ended{std::move(results), {}});
      });
    };
    try {
      part_ = make_part ? make_part() : nullptr;
      runner_ =
          std::make_unique<FleetRunner>(io_.Context(), std::move(settings), std::move(devices),
                                        observer, tap, std::move(finished));
    } catch (const std::system_error& error) {
      TearDown(generation, Ended{{}, error.what()});
      return;
    }
    runner_->Start();
  });
}

void HostedRun::TearDown(uint64_t generation, Ended ended) {
  if (generation != generation_) return;
  part_.reset();
  runner_.reset();
  std::lock_guard lock(mutex_);
  active_ = false;
  ended_ = std::move(ended);
  torn_down_.notify_all();
}

bool HostedRun::Stop() {
  bool at_once = false;
  {
    std::lock_guard lock(mutex_);
    at_once = ++stops_ > 1;
  }
  Interrupt(at_once);
  return at_once;
}

void HostedRun::StopNow() {
  {
    std::lock_guard lock(mutex_);
    ++stops_;
  }
  Interrupt(true);
}

bool HostedRun::Stopped() const {
  std::lock_guard lock(mutex_);
  return stops_ > 0;
}

// On the loop the runner hears of it at once, so that no device starts in between.
void HostedRun::Interrupt(bool at_once) {
  asio::dispatch(io_.Context(), [this, at_once] {
    if (runner_ && !finished_) runner_->Interrupt(at_once);
  });
}

HostedRun::Ended HostedRun::Wait() {
  std::unique_lock lock(mutex_);
  torn_down_.wait(lock, [this] { return !active_; });
  return std::move(ended_);
}

void HostedRun::Shutdown() {
  Interrupt(true);
  Wait();
}

}  // namespace ostrel
