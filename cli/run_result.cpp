// What a finished run amounts to as the command line's exit status.
#include "cli/run_result.h"

#include <algorithm>

#include "cli/exit_codes.h"

namespace ostrel::cli {

int ExitStatusFor(const std::vector<DeviceResult>& results, bool single_device, bool interrupted) {
  if (interrupted) return kExitInterrupted;
  const auto failed = std::find_if(results.begin(), results.end(), [](const DeviceResult& r) {
    return r.outcome == DeviceOutcome::kFailed;
  });
  if (failed == results.end()) return kExitOk;
  if (!single_device) return kExitSomeFailed;
  // A status of 0 would read as success; no failure is ever reported with it.
  const int number = OutcomeNumber(failed->status);
  return number == 0 ? kExitSomeFailed : number;
}

}  // namespace ostrel::cli
