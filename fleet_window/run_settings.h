// What a run of each kind asks of the fleet layer, from the window's options and parts.
#pragma once

#include "fleet/fleet_settings.h"
#include "fleet_window/firmware_panel.h"
#include "fleet_window/fleet_table_model.h"
#include "fleet_window/fleet_window_options.h"
#include "fleet_window/run_controls.h"

namespace ostrel {

FleetSettings RunSettings(RunKind kind, const FleetWindowOptions& options,
                          const FirmwarePanel& firmware, const RunControls& controls);

}  // namespace ostrel
