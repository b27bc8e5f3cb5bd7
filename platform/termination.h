// What asks a console program to stop: the operator's Ctrl+C, a request to end, a lost
// terminal; and the broken pipes that must not end it.
#pragma once

#include <asio/signal_set.hpp>

namespace ostrel {

enum class Termination {
  kInterrupt,     // Ctrl+C: the operator may want what is in flight to finish
  kTerminate,     // SIGTERM: a service manager or a time limit asks the program to end
  kTerminalLost,  // SIGHUP: the terminal went away under the program
  // Windows' Ctrl+Break, the console closing or the session ending: the system ends the
  // process seconds later whatever it does, too soon for a device in flight to finish.
  kClosing,
};

// Adds every signal that asks this program to stop to `signals`.
void AddTerminationSignals(asio::signal_set& signals);
Termination TerminationOf(int signal_number);

// A reader that goes away makes a write fail instead of ending the process.
void IgnoreBrokenPipes();

}  // namespace ostrel
