#include "ui/app_icon.h"

#include <QString>

// Resources of a static library are not registered by themselves; the macro must be used
// outside any namespace.
static void RegisterUiResources() { Q_INIT_RESOURCE(ui); }

namespace ostrel {

QIcon ApplicationIcon() {
  [[maybe_unused]] static const bool registered = (RegisterUiResources(), true);
  return QIcon(QStringLiteral(":/ostrel/ostrel-update.png"));
}

}  // namespace ostrel
