// What a finished run amounts to: the exit status, and whether a device already runs an image.
#pragma once

#include <string_view>
#include <vector>

#include "cli/fleet_output.h"

namespace ostrel::cli {

// One device: 0 when it completed or was skipped, else the number that ended it. Several
// devices (or a scan): 0 when none failed, else 1. An interrupted run always gives 130.
int ExitStatusFor(const std::vector<DeviceResult>& results, bool single_device, bool interrupted);

// Whether the device's version text and the image's read the same where the dialog shows
// them side by side: blanks and zero bytes at either end do not show.
bool ShowsSameVersion(std::string_view device_version, std::string_view image_version);

}  // namespace ostrel::cli
