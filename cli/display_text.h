// Text from outside the program made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::cli {

// What a device, a firmware file or a list file says can hold anything, escape sequences
// included. Control characters (C0, DEL and C1) come out as visible escapes such as \x1b, a
// backslash as \\, the characters that reorder or break a line as \u202e and the like, and
// bytes that are no UTF-8 as U+FFFD; everything else is kept. The result holds nothing a
// terminal acts on.
std::string DisplayText(std::string_view utf8);

// The same for a device's or a firmware file's text, one character per byte.
std::string DisplayLatin1(std::string_view bytes);

}  // namespace ostrel::cli
