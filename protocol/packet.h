// Request and reply packets: items, header words and the three checksums.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ostrel {

inline constexpr uint8_t kByteItemTag = 0x01;
inline constexpr uint8_t kIntegerItemTag = 0x04;
inline constexpr uint8_t kOctetsItemTag = 0x80;
inline constexpr size_t kPacketOverhead = 16;
inline constexpr size_t kItemHeader = 5;  // tag and 32-bit length in front of an item

using ByteBuffer = std::vector<uint8_t>;

// Each appends one item to the item buffer; false (buffer unchanged) when it cannot grow.
bool AppendByteItem(uint8_t value, ByteBuffer& items);
bool AppendOctetsItem(std::span<const uint8_t> bytes, ByteBuffer& items);
bool AppendTextItem(std::string_view text, ByteBuffer& items);
// Only the tag and length of an octets item whose `length` content bytes go out from where
// they lie (a firmware image shared by many devices) rather than from the item buffer.
bool AppendOctetsItemHeader(size_t length, ByteBuffer& items);

// Replaces the item buffer by the whole packet (16 bytes longer); false leaves it as it was.
bool BuildRequestPacket(ByteBuffer& buffer, uint16_t item_count, uint16_t operation, uint16_t group,
                        uint16_t index, uint16_t command_id);

// A request packet as three runs of bytes in the order they go out: `head` (header and items up
// to a long content), `body` (that content, not copied: it must outlive the packet) and `tail`.
struct RequestPacket {
  ByteBuffer head;
  std::span<const uint8_t> body = {};
  ByteBuffer tail = {};

  size_t size() const { return head.size() + body.size() + tail.size(); }
};

// BuildRequestPacket for items that end in `body`, whose 8-bit sum the caller already knows
// (a firmware piece summed once for every device it goes to); `items_head` holds the items
// before it. The bytes that go out are those BuildRequestPacket makes of head and body joined.
std::optional<RequestPacket> BuildRequestPacketAround(ByteBuffer items_head,
                                                      std::span<const uint8_t> body,
                                                      uint8_t body_sum, uint16_t item_count,
                                                      uint16_t operation, uint16_t group,
                                                      uint16_t index, uint16_t command_id);

// The 8-bit wrap-around sum that every checksum of the protocol uses.
uint8_t Checksum8(std::span<const uint8_t> bytes);

}  // namespace ostrel
