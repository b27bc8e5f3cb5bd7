// The table that ends a run on a terminal or in plain output: one row per device.
#pragma once

#include <string>
#include <vector>

#include "fleet/fleet_observer.h"

namespace ostrel::cli {

// Columns device, name, version before, result (with the status number and text) and time,
// padded to the widest cell; a count line follows.
std::string FormatSummaryTable(const std::vector<DeviceResult>& results);

}  // namespace ostrel::cli
