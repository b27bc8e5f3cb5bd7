// Link frames (a packet piece with both hardware addresses) and unwrapping a wire frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrel {

inline constexpr size_t kMaxPiece = 1024;
inline constexpr size_t kLinkFrameHeader = 26;    // fields before the piece
inline constexpr size_t kLinkFrameOverhead = 27;  // header plus frame_checksum

using HardwareAddress = std::array<uint8_t, 6>;

struct LinkFrameFields {
  uint16_t bulk_flag = 0;
  HardwareAddress destination{};
  HardwareAddress source{};
  uint32_t packet_length = 0;
  uint32_t packet_offset = 0;
};

// P + 27 bytes: frame_length P + 25 first, frame_checksum last. Empty when the piece is not
// 1 to kMaxPiece bytes long, the only sizes a frame carries.
std::vector<uint8_t> BuildLinkFrame(const LinkFrameFields& fields, std::span<const uint8_t> piece);

// The same frame written around a piece that already stands at kLinkFrameHeader in `frame`,
// whose size is the piece's plus kLinkFrameOverhead (1 to kMaxPiece bytes of piece), so that a
// sender fills one buffer once.
void CompleteLinkFrame(const LinkFrameFields& fields, std::span<uint8_t> frame);

// The acceptance rule for a received, decoded link frame: size == frame_length + 2 and
// packet_length <= size - 27; a frame shorter than 27 bytes is refused before any field is read.
// Returns the packet bytes inside the frame.
std::optional<std::span<const uint8_t>> AcceptLinkFrame(std::span<const uint8_t> frame);

// A received wire frame (both delimiters) to the reply packet it carries. C0 C0 gives an
// empty packet; an undecodable or unacceptable frame gives nullopt.
std::optional<std::vector<uint8_t>> UnwrapFrame(std::span<const uint8_t> wire);

}  // namespace ostrel
