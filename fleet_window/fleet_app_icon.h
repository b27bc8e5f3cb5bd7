// The fleet window's icon, compiled into its library.
#pragma once

#include <QIcon>

namespace ostrel {

QIcon FleetApplicationIcon();

}  // namespace ostrel
