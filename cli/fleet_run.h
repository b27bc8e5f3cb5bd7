// One run of the command line over its devices, from the output check to the exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "fleet/device_list.h"
#include "fleet/fleet_settings.h"

namespace ostrel::cli {

// `nothing_found`: what a scan says in place of an empty table.
int RunFleet(FleetSettings settings, std::vector<DeviceTarget> devices, const CliOptions& options,
             std::string nothing_found = {});

}  // namespace ostrel::cli
