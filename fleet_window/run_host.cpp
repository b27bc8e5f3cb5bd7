// The I/O thread of the fleet window and the one run on it at a time.
#include "fleet_window/run_host.h"

#include <asio/post.hpp>

namespace ostrel {

RunHost::~RunHost() { Shutdown(); }

void RunHost::Start(FleetSettings settings, std::vector<DeviceTarget> devices,
                    FleetObserver& observer) {
  {
    std::lock_guard lock(mutex_);
    active_ = true;
  }
  asio::post(io_.Context(), [this, settings = std::move(settings), devices = std::move(devices),
                             &observer]() mutable {
    const uint64_t generation = ++generation_;
    // The runner reports its end from inside its own handler: it is torn down after that.
    auto finished = [this, generation](const std::vector<DeviceResult>&) {
      asio::post(io_.Context(), [this, generation] {
        if (generation != generation_) return;
        runner_.reset();
        std::lock_guard lock(mutex_);
        active_ = false;
        torn_down_.notify_all();
      });
    };
    runner_ = std::make_unique<FleetRunner>(io_.Context(), std::move(settings), std::move(devices),
                                            observer, nullptr, std::move(finished));
    runner_->Start();
  });
}

void RunHost::Interrupt(bool at_once) {
  asio::post(io_.Context(), [this, at_once] {
    if (runner_) runner_->Interrupt(at_once);
  });
}

bool RunHost::Active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void RunHost::Shutdown() {
  Interrupt(true);
  std::unique_lock lock(mutex_);
  torn_down_.wait(lock, [this] { return !active_; });
}

}  // namespace ostrel
