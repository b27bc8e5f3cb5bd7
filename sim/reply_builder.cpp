// Reply packets and link frames, written out field by field on the device's side.
#include "sim/reply_builder.h"

#include "protocol/byte_order.h"
#include "protocol/packet.h"

namespace ostrel {
namespace {

// Writes a reply packet, and then the link frame around it, by appending big-endian fields to a
// growing vector. Checksums are appended once the bytes they cover are in place, so the order of
// the appends fixes both the layout and the coverage. The packet is a 12-byte header ending in its
// own checksum, then a body of item count, items and two checksums. The finished link frame still
// needs SLIP encoding.
constexpr size_t kHeaderWordsStart = 3;
constexpr size_t kHeaderWordsEnd = 9;

// Grown in place and written through the byte-order helpers: g++ 12 at -O3 takes an insert of
// a small array into an empty vector for an overflow.
template <size_t N>
std::span<uint8_t, N> GrowBy(std::vector<uint8_t>& out) {
  out.resize(out.size() + N);
  // The span points into the vector and goes stale when it next grows, so it must be filled at
  // once.
  return std::span<uint8_t>(out).last<N>();
}

void PutU16(std::vector<uint8_t>& out, uint16_t value) { WriteU16Be(value, GrowBy<2>(out)); }

void PutU32(std::vector<uint8_t>& out, uint32_t value) { WriteU32Be(value, GrowBy<4>(out)); }

}  // namespace

std::vector<uint8_t> BuildReplyPacket(uint16_t command_id, std::span<const uint8_t> request,
                                      const ReplyContent& content) {
  std::vector<uint8_t> packet;
  PutU16(packet, command_id);
  packet.push_back(0x00);
  for (size_t i = kHeaderWordsStart; i < kHeaderWordsEnd; ++i) {
    // Copies bytes 3 to 8 of the request; a 5-byte request supplies two of them and the other four
    // become zeros.
    packet.push_back(i < request.size() ? request[i] : 0x00);
  }
  packet.push_back(0x00);
  packet.push_back(0x01);
  packet.push_back(Checksum8(packet));

  const size_t body_start = packet.size();
  PutU16(packet, content.data ? 2 : 1);
  // The result's four bytes are the same in both forms; only the tag and the added length differ.
  if (content.bad_first_item) {
    packet.push_back(kOctetsItemTag);
    PutU32(packet, 4);
  } else {
    packet.push_back(kIntegerItemTag);
  }
  PutU32(packet, static_cast<uint32_t>(content.result));
  if (content.data) {
    packet.push_back(kOctetsItemTag);
    PutU32(packet, static_cast<uint32_t>(content.data->size()));
    packet.insert(packet.end(), content.data->begin(), content.data->end());
  }
  // The first checksum covers the body from its item count on; the second covers the whole packet
  // including the first, so they cannot be swapped.
  packet.push_back(Checksum8(std::span(packet).subspan(body_start)));
  packet.push_back(Checksum8(packet));
  return packet;
}

std::vector<uint8_t> BuildReplyLinkFrame(std::span<const uint8_t> packet,
                                         const HardwareAddress& destination,
                                         const HardwareAddress& source) {
  std::vector<uint8_t> frame;
  // A reply is not split into several frames; an empty result tells the caller that it does not
  // fit.
  if (packet.size() > kMaxPiece) {
    return frame;
  }
  // Leaves out the field's own two bytes: a 20-byte packet makes a 47-byte frame that declares 45.
  PutU16(frame, static_cast<uint16_t>(packet.size() + kLinkFrameOverhead - 2));
  PutU16(frame, 0);
  frame.insert(frame.end(), destination.begin(), destination.end());
  frame.insert(frame.end(), source.begin(), source.end());
  PutU16(frame, 0);
  PutU32(frame, static_cast<uint32_t>(packet.size()));
  PutU32(frame, 0);
  frame.insert(frame.end(), packet.begin(), packet.end());
  frame.push_back(Checksum8(std::span(frame).subspan(2)));
  return frame;
}

}  // namespace ostrel
