// The UTF-8 byte-order mark that Windows editors put at the start of a text file.
#pragma once

#include <string_view>

namespace ostrel {

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The text without a byte-order mark at its start: no part of what the file says.
inline std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  return text;
}

}  // namespace ostrel
