// A device's or a firmware file's text made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

#include "status/outside_text.h"

namespace ostrel::cli {

// DisplayText for a device's or a firmware file's text, one character per byte.
std::string DisplayLatin1(std::string_view bytes);

}  // namespace ostrel::cli
