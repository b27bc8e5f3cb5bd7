// Texts a device or a firmware file carries, as characters.
#include "fleet/device_text.h"

namespace ostrel {

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // A Latin-1 byte is its own code point, so two UTF-8 bytes are enough: 0xE9 becomes 0xC3
      // 0xA9.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

std::string_view WithoutTrailingBlanks(std::string_view bytes) {
  const size_t end = bytes.find_last_not_of(" \t");
  // Empty or all blanks gives an empty view; the result points into the caller's bytes, which must
  // outlive it.
  return end == std::string_view::npos ? std::string_view{} : bytes.substr(0, end + 1);
}

}  // namespace ostrel
