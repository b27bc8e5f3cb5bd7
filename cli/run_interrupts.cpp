// What interrupts a run of the command line and how it stops then.
#include "cli/run_interrupts.h"

#include <asio/post.hpp>
#include <cstring>

#include "platform/termination.h"

namespace ostrel::cli {
namespace {

// What the first stop says it is waiting on.
const char* StopCause(Termination why) {
  switch (why) {
    case Termination::kTerminate:
      return "asked to end";
    case Termination::kTerminalLost:
      return "the terminal was lost";
    case Termination::kInterrupt:
    case Termination::kClosing:
      break;
  }
  return "interrupted";
}

}  // namespace

RunInterrupts::RunInterrupts(HostedRun& run, RunOutput& output, std::chrono::seconds stop_grace,
                             bool& signalled)
    : run_(run),
      output_(output),
      signals_(run.Context()),
      grace_(run.Context()),
      stop_grace_(stop_grace),
      signalled_(signalled) {
  AddTerminationSignals(signals_);
  AwaitSignal();
}

void RunInterrupts::OutputLost(int error) {
  asio::post(run_.Context(), [this, error] {
    output_.Notice(std::string("standard output cannot be written (") + std::strerror(error) +
                   "); starting no further device" + Waiting(true) + "; their results follow here");
    Stop(false, true);
  });
}

void RunInterrupts::AwaitSignal() {
  signals_.async_wait([this](const asio::error_code& error, int number) {
    if (error) return;
    signalled_ = true;
    // A lost terminal is the operator's Ctrl+C that nobody pressed, and a request to end is
    // one from a service manager: the same first step.
    const Termination why = TerminationOf(number);
    const bool at_once = why == Termination::kClosing || run_.Stopped() ||
                         stop_grace_ == std::chrono::seconds::zero();
    if (at_once) {
      output_.Notice("interrupted; stopping every device now");
    } else {
      const bool bounded = why != Termination::kInterrupt;
      output_.Notice(std::string(StopCause(why)) + "; starting no further device" +
                     Waiting(bounded) + " (Ctrl+C again, or another signal, stops them now)");
    }
    Stop(at_once, why != Termination::kInterrupt);
    AwaitSignal();
  });
}

std::string RunInterrupts::Waiting(bool bounded) const {
  const std::string in_flight = std::to_string(run_.InFlight()) + " in flight";
  if (!bounded) return ", waiting for the " + in_flight;
  return ", waiting up to " + std::to_string(stop_grace_.count()) + " s for " + in_flight;
}

// A lost output after a first stop changes nothing: the stop it asks for is under way.
void RunInterrupts::Stop(bool at_once, bool bounded) {
  if (run_.Finished()) return;
  if (at_once) {
    run_.StopNow();
  } else if (!run_.Stopped()) {
    run_.Stop();
    if (bounded) AwaitGrace();
  }
}

void RunInterrupts::AwaitGrace() {
  grace_.expires_after(stop_grace_);
  grace_.async_wait([this](const asio::error_code& error) {
    if (error || run_.Finished()) return;
    output_.Notice("the devices in flight did not finish within " +
                   std::to_string(stop_grace_.count()) + " s; stopping every device now");
    run_.StopNow();
  });
}

}  // namespace ostrel::cli
