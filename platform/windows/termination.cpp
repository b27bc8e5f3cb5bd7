// Ctrl+C, Ctrl+Break and the console's closing as the signals a console program stops on.
#include "platform/termination.h"

#include <windows.h>

#include <csignal>
#include <mutex>

namespace ostrel {
namespace {

// Windows ends the process this long after the console closes or the session ends, whatever
// the program does; the handler holds the process open meanwhile so the run can end in order.
constexpr DWORD kClosingGraceMs = 4500;

// The C runtime turns Ctrl+C and Ctrl+Break into SIGINT and SIGBREAK, which the signal set
// watches; the console's closing and the session's end it leaves to the system's default,
// which ends the process at once. They are raised as SIGTERM instead.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  std::raise(SIGTERM);
  Sleep(kClosingGraceMs);
  return TRUE;
}

}  // namespace

void AddTerminationSignals(asio::signal_set& signals) {
  static std::once_flag watching;
  std::call_once(watching, [] { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
  signals.add(SIGINT);
  signals.add(SIGTERM);
  signals.add(SIGBREAK);
}

Termination TerminationOf(int signal_number) {
  return signal_number == SIGINT ? Termination::kInterrupt : Termination::kClosing;
}

// Writes to a pipe whose reader went away fail with an error here; no signal is sent.
void IgnoreBrokenPipes() {}

}  // namespace ostrel
