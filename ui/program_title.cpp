#include "ui/program_title.h"

#include "version_info.h"

namespace ostrel {

QString ProgramTitle() {
  return QString::asprintf("%s Update Program V%s", "Vexo32-K", version::kFileVersion);
}

}  // namespace ostrel
