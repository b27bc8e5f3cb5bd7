// A device's or a firmware file's text made safe to show on a terminal.
#include "cli/display_text.h"

#include "fleet/device_text.h"

namespace ostrel::cli {

std::string DisplayLatin1(std::string_view bytes) { return DisplayText(Latin1ToUtf8(bytes)); }

}  // namespace ostrel::cli
