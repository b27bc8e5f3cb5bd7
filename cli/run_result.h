// What a finished run amounts to as the command line's exit status.
#pragma once

#include <vector>

#include "fleet/device_result.h"

namespace ostrel::cli {

// One device: 0 when it completed or was skipped, else the number that ended it. Several
// devices (or a scan): 0 when none failed, else 1. An interrupted run always gives 130.
int ExitStatusFor(const std::vector<DeviceResult>& results, bool single_device, bool interrupted);

}  // namespace ostrel::cli
