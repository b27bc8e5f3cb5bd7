// UTF-8, the program's own text, to and from the UTF-16 of the system's wide functions.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Invalid sequences become U+FFFD rather than ending the text.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace ostrel
