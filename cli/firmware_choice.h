// What an update of the command line writes: one checked file, or a firmware library.
#pragma once

#include <optional>

#include "cli/options.h"
#include "cli/targets.h"
#include "fleet/fleet_settings.h"

namespace ostrel::cli {

// Reads what an update writes into `settings`; an exit status when the run must not start.
std::optional<int> TakeFirmware(const CliOptions& options, const TargetsResult& targets,
                                FleetSettings& settings);

}  // namespace ostrel::cli
