// The program's title, naming the product from the table of device models.
#include "ui/program_title.h"

#include <string>

#include "image/device_models.h"
#include "version_info.h"

namespace ostrel {

QString ProgramTitle() {
  return QString::asprintf("%s Update Program V%s", std::string(TitleModelName()).c_str(),
                           version::kFileVersion);
}

}  // namespace ostrel
