// Big-endian reads and writes, so the wire format never depends on the host.
#pragma once

#include <cstdint>
#include <span>

namespace ostrel {

inline uint16_t ReadU16Be(std::span<const uint8_t, 2> b) {
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t ReadU32Be(std::span<const uint8_t, 4> b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
inline void WriteU16Be(uint16_t v, std::span<uint8_t, 2> b) {
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}
inline void WriteU32Be(uint32_t v, std::span<uint8_t, 4> b) {
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}

}  // namespace ostrel
