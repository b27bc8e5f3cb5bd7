// The device's side of the wire: reply packets, their link frame, and the fixed frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/link_frame.h"

namespace ostrel {

// Sent after each frame of a multi-frame request.
inline constexpr std::array<uint8_t, 2> kAcknowledgeFrame{0xC0, 0xC0};
// What the device sends for a request it cannot take at all.
inline constexpr std::array<uint8_t, 4> kIllegalCommandFrame{0xC0, 0x00, 0x00, 0xC0};
// Written before a reply frame when garbage is asked for; none of them is a delimiter.
inline constexpr std::array<uint8_t, 5> kGarbageBytes{0x47, 0x41, 0xDB, 0x00, 0x7E};

struct ReplyContent {
  int32_t result = 0;
  std::optional<std::span<const uint8_t>> data;  // the second item's content
  bool bad_first_item = false;                   // the result goes into an octets item instead
};

// A reply packet of the request layout: command_id and the header words operation, group
// and index taken from `request` (zeros where it is too short to hold them), constant
// 00 01, the result as an integer item, the data as an octets item, and the checksums.
std::vector<uint8_t> BuildReplyPacket(uint16_t command_id, std::span<const uint8_t> request,
                                      const ReplyContent& content);

// One link frame with bulk_flag 0 and packet_offset 0. `packet_length` is written as the
// packet's size, so a cut packet still makes a frame the receiver accepts. The packet may
// be empty; at most kMaxPiece bytes.
std::vector<uint8_t> BuildReplyLinkFrame(std::span<const uint8_t> packet,
                                         const HardwareAddress& destination,
                                         const HardwareAddress& source);

}  // namespace ostrel
