// The application icon, compiled into the library.
#pragma once

#include <QIcon>

namespace ostrel {

QIcon ApplicationIcon();

}  // namespace ostrel
