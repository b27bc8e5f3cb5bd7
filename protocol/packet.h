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
// Appends an octets item of `length` zero bytes and returns where its content lies, for the
// caller to fill in place (a firmware image read straight into its packet); nullopt, buffer
// unchanged, when it cannot grow. The span is valid until the buffer changes.
std::optional<std::span<uint8_t>> AppendOctetsItemSpace(size_t length, ByteBuffer& items);

// Replaces the item buffer by the whole packet (16 bytes longer); false leaves it as it was.
bool BuildRequestPacket(ByteBuffer& buffer, uint16_t item_count, uint16_t operation, uint16_t group,
                        uint16_t index, uint16_t command_id);

// The 8-bit wrap-around sum that every checksum of the protocol uses.
uint8_t Checksum8(std::span<const uint8_t> bytes);

}  // namespace ostrel
