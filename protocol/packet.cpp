// Request packets: item encodings, the fixed header and the three checksums.
#include "protocol/packet.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "protocol/byte_order.h"

namespace ostrel {
namespace {

inline constexpr size_t kHeaderBytes = 14;

// Makes room for `extra` more bytes without touching the contents, so a failed append leaves
// the buffer exactly as it was. Growing also leaves room for the packet framing, so that a
// firmware-sized item buffer becomes its packet in place rather than in a second copy.
bool Reserve(ByteBuffer& buffer, size_t extra) {
  if (extra > buffer.max_size() - kPacketOverhead - buffer.size()) {
    return false;
  }
  const size_t needed = buffer.size() + extra;
  if (needed <= buffer.capacity()) {
    return true;
  }
  try {
    buffer.reserve(needed + kPacketOverhead);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void WriteU16At(uint16_t value, ByteBuffer& buffer, size_t at) {
  WriteU16Be(value, std::span<uint8_t, 2>(buffer.data() + at, 2));
}

}  // namespace

bool AppendByteItem(uint8_t value, ByteBuffer& items) {
  if (!Reserve(items, 2)) {
    return false;
  }
  items.push_back(kByteItemTag);
  items.push_back(value);
  return true;
}

bool AppendOctetsItemHeader(size_t length, ByteBuffer& items) {
  if (length > std::numeric_limits<uint32_t>::max() || !Reserve(items, kItemHeader)) {
    return false;
  }
  std::array<uint8_t, kItemHeader> header{kOctetsItemTag};
  WriteU32Be(static_cast<uint32_t>(length), std::span(header).subspan<1, 4>());
  items.insert(items.end(), header.begin(), header.end());
  return true;
}

bool AppendOctetsItem(std::span<const uint8_t> bytes, ByteBuffer& items) {
  if (bytes.size() > std::numeric_limits<size_t>::max() - kItemHeader ||
      !Reserve(items, kItemHeader + bytes.size()) || !AppendOctetsItemHeader(bytes.size(), items)) {
    return false;
  }
  items.insert(items.end(), bytes.begin(), bytes.end());
  return true;
}

bool AppendTextItem(std::string_view text, ByteBuffer& items) {
  return AppendOctetsItem(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), items);
}

bool BuildRequestPacket(ByteBuffer& buffer, uint16_t item_count, uint16_t operation, uint16_t group,
                        uint16_t index, uint16_t command_id) {
  const size_t items_length = buffer.size();
  if (!Reserve(buffer, kPacketOverhead)) {
    return false;
  }
  // With the room reserved, neither insert nor resize can fail any more.
  buffer.insert(buffer.begin(), kHeaderBytes, 0);
  buffer.resize(items_length + kPacketOverhead);
  WriteU16At(command_id, buffer, 0);
  WriteU16At(operation, buffer, 3);
  WriteU16At(group, buffer, 5);
  WriteU16At(index, buffer, 7);
  WriteU16At(0x0001, buffer, 9);
  buffer[11] = Checksum8(std::span(buffer).first(11));
  WriteU16At(item_count, buffer, 12);
  const size_t body_end = kHeaderBytes + items_length;
  buffer[body_end] = Checksum8(std::span(buffer).subspan(12, body_end - 12));
  buffer[body_end + 1] = Checksum8(std::span(buffer).first(body_end + 1));
  return true;
}

std::optional<RequestPacket> BuildRequestPacketAround(ByteBuffer items_head,
                                                      std::span<const uint8_t> body,
                                                      uint8_t body_sum, uint16_t item_count,
                                                      uint16_t operation, uint16_t group,
                                                      uint16_t index, uint16_t command_id) {
  if (!BuildRequestPacket(items_head, item_count, operation, group, index, command_id)) {
    return std::nullopt;
  }
  // The two checksums at the end were summed without the body; they are summed again with it.
  items_head.erase(items_head.end() - 2, items_head.end());
  const auto sum = [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + b); };
  const uint8_t body_checksum = sum(Checksum8(std::span(items_head).subspan(12)), body_sum);
  const uint8_t packet_checksum = sum(sum(Checksum8(items_head), body_sum), body_checksum);
  return RequestPacket{std::move(items_head), body, ByteBuffer{body_checksum, packet_checksum}};
}

uint8_t Checksum8(std::span<const uint8_t> bytes) {
  // Both ends sum every frame of an image, and the device every whole packet twice more, so
  // where the processor can, sixteen bytes are summed by one instruction; the rest one by one.
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  uint32_t sum = 0;
#if defined(__SSE2__)
  constexpr size_t kBlock = sizeof(__m128i);
  __m128i sums = _mm_setzero_si128();
  for (; left >= kBlock; left -= kBlock, p += kBlock) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(block, _mm_setzero_si128()));
  }
  sum += static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
  for (; left > 0; --left) {
    sum += *p++;
  }
  return static_cast<uint8_t>(sum);
}

}  // namespace ostrel
