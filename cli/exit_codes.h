// Exit statuses and the outcome numbers of the command line that are not device status codes.
#pragma once

#include "fleet/result_status.h"

namespace ostrel::cli {

// Device status codes all lie below 100; the command line's own outcomes lie above, so a
// single device's run exits with either kind of number and a script can tell them apart.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 100;
inline constexpr int kExitFileRefused = OutcomeNumber(RunOutcome::kFileRefused);
// Standard output could not be written (a closed pipe, a full disk, a lost terminal): a script
// reading it has not seen the whole run, whatever the devices did.
inline constexpr int kExitOutputLost = 104;
inline constexpr int kExitInterrupted = OutcomeNumber(RunOutcome::kInterrupted);

}  // namespace ostrel::cli
