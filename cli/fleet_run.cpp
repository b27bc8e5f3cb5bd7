// One run of the command line over its devices, from the output check to the exit status.
#include "cli/fleet_run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "cli/exit_codes.h"
#include "cli/guarded_output.h"
#include "cli/messages.h"
#include "cli/output_choice.h"
#include "cli/run_interrupts.h"
#include "cli/run_result.h"
#include "cli/trace_writer.h"
#include "fleet/hosted_run.h"
#include "platform/open_files.h"

namespace ostrel::cli {
namespace {

// Beside one socket per device in flight the run opens a few files of its own: the event
// loop's, the signal pipe, the trace, with room to spare.
constexpr size_t kRunFiles = 12;

// How many devices may be in flight at once beside the files of the process and the run.
void FitParallel(FleetSettings& settings) {
  const OpenFileBudget budget = RaiseOpenFileLimit();
  const size_t room = budget.Room() > kRunFiles + 1 ? budget.Room() - kRunFiles : 1;
  if (static_cast<size_t>(settings.parallel) <= room) return;
  Message("--parallel lowered from " + std::to_string(settings.parallel) + " to " +
          std::to_string(room) + ": the system lets this process open " +
          std::to_string(budget.limit) + " files");
  settings.parallel = static_cast<int>(room);
}

}  // namespace

int RunFleet(FleetSettings settings, std::vector<DeviceTarget> devices, const CliOptions& options,
             std::string nothing_found) {
  // What was printed before the run (the file line) shows whether standard output takes
  // anything at all; if not, nothing is sent to any device.
  if (std::fflush(stdout) != 0) {
    Message(std::string("standard output cannot be written (") + std::strerror(errno) + ")");
    return kExitOutputLost;
  }
  FitParallel(settings);
  TraceWriter trace;
  if (options.trace_path && !trace.Open(*options.trace_path)) {
    return Usage("--trace " + trace.Error());
  }
  const bool single = devices.size() == 1 && settings.mode != RunMode::kScan;
  RunInterrupts* interrupts = nullptr;
  GuardedOutput output(MakeOutput(options.json, settings, std::move(nothing_found)), stdout,
                       [&interrupts](int error) {
                         if (interrupts) interrupts->OutputLost(error);
                       });
  bool interrupted = false;
  HostedRun::Ended ended;
  // The loop and the signal watch need files of their own; a process that may open almost
  // none cannot run at all, and says so.
  try {
    HostedRun run;
    run.Start(std::move(settings), std::move(devices), output, trace.IsOpen() ? &trace : nullptr,
              [&] {
                auto made = std::make_unique<RunInterrupts>(
                    run, output, std::chrono::seconds(options.stop_grace_s), interrupted);
                interrupts = made.get();
                return made;
              });
    ended = run.Wait();
  } catch (const std::system_error& error) {
    ended.cannot_start = error.what();
  }
  if (!ended.cannot_start.empty()) {
    Message("the run cannot start: " + ended.cannot_start);
    return kExitSomeFailed;
  }
  if (!trace.Close()) Message("the trace could not be written completely: " + trace.Error());
  if (interrupted) Message("the run was interrupted");
  if (output.IsLost()) {
    Message("standard output could not be written; the results are above");
    return kExitOutputLost;
  }
  return ExitStatusFor(ended.results, single, interrupted);
}

}  // namespace ostrel::cli
