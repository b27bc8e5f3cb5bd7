#include "fleet_window/fleet_app_icon.h"

#include <QString>

// Resources of a static library are not registered by themselves; the macro must be used
// outside any namespace.
static void RegisterFleetResources() { Q_INIT_RESOURCE(fleet); }

namespace ostrel {

QIcon FleetApplicationIcon() {
  [[maybe_unused]] static const bool registered = (RegisterFleetResources(), true);
  QIcon icon(QStringLiteral(":/ostrel-fleet/ostrel-fleet.png"));
  icon.addFile(QStringLiteral(":/ostrel-fleet/ostrel-fleet-64.png"));
  return icon;
}

}  // namespace ostrel
