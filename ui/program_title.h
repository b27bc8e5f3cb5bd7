// "%s Update Program V%s": the dialog's window title and the About box's title line.
#pragma once

#include <QString>

namespace ostrel {

QString ProgramTitle();

}  // namespace ostrel
