// Texts a device or a firmware file carries, as characters.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Device names and versions and a file's product and version are one character per byte, as
// the dialog shows them; every other text of the program is UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

// A device pads its name and version with blanks to a fixed width; shown, they are cut off.
// Records keep the exact text beside it.
std::string_view WithoutTrailingBlanks(std::string_view bytes);

}  // namespace ostrel
