// Which output a run of the command line reports to.
#pragma once

#include <memory>
#include <string>

#include "cli/run_output.h"
#include "fleet/fleet_settings.h"

namespace ostrel::cli {

// JSON lines when asked, a live view on a terminal that takes it, plain lines otherwise.
// `nothing_found`: what a scan says in place of an empty table.
std::unique_ptr<RunOutput> MakeOutput(bool json, const FleetSettings& settings,
                                      std::string nothing_found);

}  // namespace ostrel::cli
