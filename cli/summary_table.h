// The table that ends a run on a terminal or in plain output: one row per device.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fleet/fleet_observer.h"

namespace ostrel::cli {

// Columns device, name, version before, result (with the status number and text) and time,
// padded to the widest cell; a count line follows. With a `width` (0: none) too narrow for
// every row, the result wraps onto lines of its own below its column, so no line is wider;
// where even then fewer than 24 characters would be left for it, the version before, then
// the time, then the name are left out (the record keeps them all).
std::string FormatSummaryTable(const std::vector<DeviceResult>& results, size_t width = 0);

}  // namespace ostrel::cli
