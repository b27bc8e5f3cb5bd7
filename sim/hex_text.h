// Hexadecimal forms of wire values for violation messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "protocol/link_frame.h"

namespace ostrel {

// `digits` is a minimum: 0x1F with 4 gives "0x001F", and a wider value is not cut.
inline std::string HexText(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

inline std::string AddressText(const HardwareAddress& address) {
  // Twelve digits, five dashes and the terminator make exactly 18.
  char text[18];
  std::snprintf(text, sizeof(text), "%02x-%02x-%02x-%02x-%02x-%02x", address[0], address[1],
                address[2], address[3], address[4], address[5]);
  return text;
}

}  // namespace ostrel
