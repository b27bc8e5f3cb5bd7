// What interrupts a run of the command line (signals, a lost output) and how it stops then.
#pragma once

#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <string>

#include "cli/run_output.h"
#include "fleet/hosted_run.h"

namespace ostrel::cli {

// A first stop lets the devices in flight finish, each of them holding part of an image
// otherwise; a second signal stops them at once. Nobody is there to give that second signal
// when a service manager asks the program to end, the terminal is lost or the output is gone,
// so then the devices in flight have `stop_grace`. The operator's Ctrl+C waits for them as long
// as they go on: each request is bounded by the reply time-out already.
class RunInterrupts : public HostedRun::LoopPart {
 public:
  // Made on the loop of `run`; `signalled` is set there when a signal came, and read once the
  // run is torn down.
  RunInterrupts(HostedRun& run, RunOutput& output, std::chrono::seconds stop_grace,
                bool& signalled);

  // From inside a report: the run hears of it from a handler of its own.
  void OutputLost(int error);

 private:
  void AwaitSignal();
  std::string Waiting(bool bounded) const;
  void Stop(bool at_once, bool bounded);
  void AwaitGrace();

  HostedRun& run_;
  // Notices go where the run's reports go, so that a redraw never wipes them.
  RunOutput& output_;
  asio::signal_set signals_;
  asio::steady_timer grace_;
  std::chrono::seconds stop_grace_;
  bool& signalled_;
};

}  // namespace ostrel::cli
