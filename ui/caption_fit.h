// Keeps a fixed caption on one line inside its control, whatever the font on this machine.
#pragma once

#include <QLabel>

namespace ostrel {

// A caption a little wider than its label is drawn condensed just enough to fit, rather than
// cut or wrapped; one that fits keeps the dialog's font.
void FitCaption(QLabel& label);

}  // namespace ostrel
