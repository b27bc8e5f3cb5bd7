// The details pane's text for one device: everything the table's row cuts short.
#pragma once

#include <QString>

#include "fleet/firmware_library.h"
#include "fleet_window/fleet_table_model.h"

namespace ostrel {

// `library`, when one is chosen, says which file the update gives the device.
QString RowDetails(const FleetTableModel& model, const FleetRow& row,
                   const FirmwareLibrary* library, Language language);

}  // namespace ostrel
