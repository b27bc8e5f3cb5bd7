// A front end's I/O thread and the one run on it at a time: the runner is made, stopped and
// torn down on the loop, never touched from the front end's own thread.
#pragma once

#include <asio/io_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fleet/fleet_runner.h"
#include "link/io_thread.h"

namespace ostrel {

class HostedRun {
 public:
  // Something of the front end's own that lives on the loop as long as a run does (a signal
  // watch, a timer): made there before the runner, torn down there before it.
  class LoopPart {
   public:
    virtual ~LoopPart() = default;
  };
  using MakeLoopPart = std::function<std::unique_ptr<LoopPart>()>;

  // What the caller gets back once the run is torn down.
  struct Ended {
    std::vector<DeviceResult> results;
    // Why the run never started (the system gave its loop part or runner no files); empty
    // when it ran.
    std::string cannot_start;
  };

  // The I/O thread runs from here on; std::system_error when the system gives none.
  HostedRun() = default;
  ~HostedRun();  // Shutdown()
  HostedRun(const HostedRun&) = delete;
  HostedRun& operator=(const HostedRun&) = delete;

  // Starts a run on the loop; `observer` and `tap` hear of it there and must outlive it. The
  // run's Summary is the observer's last report of it.
  void Start(FleetSettings settings, std::vector<DeviceTarget> devices, FleetObserver& observer,
             WireTap* tap = nullptr, MakeLoopPart make_part = {});

  // From any thread, and from a handler of the loop's own, where the runner hears of it at
  // once; from inside one of the run's reports it must be posted. The first stop of a run
  // starts no further device and lets those in flight finish, each of them holding part of an
  // image otherwise; the next one ends them as well. Returns whether this one ends them at
  // once. A run that has ended already hears nothing of it.
  bool Stop();
  // Ends every device in flight at once, whatever stops came before.
  void StopNow();
  // Whether the latest run was stopped at all.
  bool Stopped() const;

  // On the loop only: whether the latest run has reported its end, and its devices in flight.
  bool Finished() const { return finished_; }
  size_t InFlight() const { return runner_ ? runner_->InFlight() : 0; }

  // Waits until the latest run is torn down, and hands over how it ended.
  Ended Wait();
  // Ends the run at once, as a second Stop does, and returns once it is torn down.
  void Shutdown();

  asio::io_context& Context() { return io_.Context(); }

 private:
  void Interrupt(bool at_once);
  void TearDown(uint64_t generation, Ended ended);

  // Declared first, so that what lives on its loop goes before it.
  IoThread io_;
  // The loop's alone.
  std::unique_ptr<LoopPart> part_;
  std::unique_ptr<FleetRunner> runner_;
  uint64_t generation_ = 0;
  bool finished_ = false;

  mutable std::mutex mutex_;
  std::condition_variable torn_down_;
  bool active_ = false;
  int stops_ = 0;
  Ended ended_;
};

}  // namespace ostrel
