// SLIP byte stuffing of link frames into wire frames, and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrel {

inline constexpr uint8_t kSlipEnd = 0xC0;
inline constexpr uint8_t kSlipEsc = 0xDB;
inline constexpr uint8_t kSlipEscEnd = 0xDC;
inline constexpr uint8_t kSlipEscEsc = 0xDD;

// 0 for no bytes, else n + escapes + 2 delimiters.
size_t SlipEncodedLength(std::span<const uint8_t> frame);
// nullopt when there is nothing to encode.
std::optional<std::vector<uint8_t>> SlipEncode(std::span<const uint8_t> frame);
// The same into `wire`, whose storage is reused, for a sender that encodes frame after frame;
// false, and `wire` empty, where SlipEncode gives nullopt.
bool SlipEncodeInto(std::span<const uint8_t> frame, std::vector<uint8_t>& wire);
// (symbols) - 2, where each delimiter is one symbol and an escape pair between them counts
// once; may be negative for 1 byte; 0 for none.
std::ptrdiff_t SlipDecodedLength(std::span<const uint8_t> wire);
// Skips the first and last byte unseen; nullopt when the bound is 0 or less.
std::optional<std::vector<uint8_t>> SlipDecode(std::span<const uint8_t> wire);
// The same into `frame`, whose storage is reused, for a reader that decodes frame after frame;
// false, and `frame` empty, where SlipDecode gives nullopt.
bool SlipDecodeInto(std::span<const uint8_t> wire, std::vector<uint8_t>& frame);

}  // namespace ostrel
