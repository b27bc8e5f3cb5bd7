// Text from outside the program made safe and visible wherever a front end shows it.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// What a device, a firmware file or a list file says can hold anything, escape sequences
// included. Control characters (C0, DEL and C1) come out as visible escapes such as \x1b, a
// backslash as \\, the characters that reorder or break a line as \u202e and the like, and
// bytes that are no UTF-8 as U+FFFD, and characters that show as nothing (a byte-order mark,
// zero-width spaces and joiners) as \ufeff and the like; everything else is kept. The result
// holds nothing a terminal acts on, and a reader sees every character a message quotes.
std::string DisplayText(std::string_view utf8);

}  // namespace ostrel
