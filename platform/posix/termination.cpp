// The signals that ask a console program to stop.
#include "platform/termination.h"

#include <csignal>

namespace ostrel {

void AddTerminationSignals(asio::signal_set& signals) {
  signals.add(SIGINT);
  signals.add(SIGTERM);
  signals.add(SIGHUP);
}

Termination TerminationOf(int signal_number) {
  if (signal_number == SIGTERM) return Termination::kTerminate;
  if (signal_number == SIGHUP) return Termination::kTerminalLost;
  return Termination::kInterrupt;
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace ostrel
