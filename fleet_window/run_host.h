// The I/O thread of the fleet window and the one run on it at a time: a FleetRunner made,
// interrupted and torn down on the loop, never touched from the window's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fleet/fleet_runner.h"
#include "link/io_thread.h"

namespace ostrel {

class RunHost {
 public:
  RunHost() = default;
  ~RunHost();  // Shutdown()
  RunHost(const RunHost&) = delete;
  RunHost& operator=(const RunHost&) = delete;

  // Starts a run on the loop; `observer` hears of it there and must outlive the host. The
  // run's Summary is the observer's last report of it.
  void Start(FleetSettings settings, std::vector<DeviceTarget> devices, FleetObserver& observer);
  // As FleetRunner::Interrupt, posted to the loop; nothing when no run goes on.
  void Interrupt(bool at_once);
  // Whether a run still lives on the loop (it may have reported its Summary already).
  bool Active() const;
  // Ends the run at once, as a second Stop does, and returns once it is torn down.
  void Shutdown();

  asio::io_context& Context() { return io_.Context(); }

 private:
  // Declared first, so that the runner, which lives on its loop, goes before it.
  IoThread io_;
  // The loop's alone.
  std::unique_ptr<FleetRunner> runner_;
  uint64_t generation_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable torn_down_;
  bool active_ = false;
};

}  // namespace ostrel
