// Captions and tooltips that follow the window's language.
#include "fleet_window/captions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include "fleet_window/window_text.h"

namespace ostrel {

// Writes the registered texts onto their widgets, the widget's type choosing the setter; a caption
// on any other type is passed over. Only pointers are kept, so widgets and texts must still exist
// at each call.
void Captions::Apply(Language language) const {
  for (const auto& [widget, caption] : captions_) {
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      group->setTitle(Local(*caption, language));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(Local(*caption, language));
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      box->setText(Local(*caption, language));
    }
  }
  for (const auto& [widget, tip] : tips_) widget->setToolTip(Local(*tip, language));
}

}  // namespace ostrel
