// Request packets cut into link frames and encoded, the progress position, the MACaddress text.
#include "protocol/outgoing_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/slip.h"
#include "protocol/byte_order.h"
#include "protocol/link_frame.h"

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

// A packet whose bytes tell their own position, so a misplaced piece shows.
Bytes Pattern(size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) {
    // The i / 251 term matters: i * 7 alone repeats every 256 bytes, which would make all
    // 1024-byte pieces start alike. With it, byte 0 is 0 and byte 1024 is 4.
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  }
  return bytes;
}

// All sixteen bytes differ, so a swapped address or one read from the wrong offset shows. The last
// two of each must not reach the wire.
const HardwareAddresses kAddresses{
    .device = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8},
    .source = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
};

// One link frame as the device reads it off the wire, its checksum summed here.
struct SentFrame {
  // Counts the decoded frame with its length field and checksum, so it is frame_length + 2 in a
  // well-formed frame.
  size_t size = 0;
  uint16_t frame_length = 0;
  uint16_t bulk_flag = 0;
  std::array<uint8_t, 6> destination{};
  std::array<uint8_t, 6> source{};
  uint16_t reserved = 0;
  uint32_t packet_length = 0;
  uint32_t packet_offset = 0;
  Bytes piece;
  bool checksum_ok = false;
};

std::optional<SentFrame> DecodeWire(const std::optional<Bytes>& wire) {
  if (!wire || wire->size() < 2 || wire->front() != kSlipEnd || wire->back() != kSlipEnd) {
    return std::nullopt;
  }
  const auto decoded = SlipDecode(*wire);
  if (!decoded || decoded->size() < kLinkFrameOverhead) return std::nullopt;
  const std::span<const uint8_t> frame(*decoded);
  SentFrame out;
  out.size = frame.size();
  out.frame_length = ReadU16Be(frame.subspan<0, 2>());
  out.bulk_flag = ReadU16Be(frame.subspan<2, 2>());
  std::copy_n(frame.begin() + 4, 6, out.destination.begin());
  std::copy_n(frame.begin() + 10, 6, out.source.begin());
  out.reserved = ReadU16Be(frame.subspan<16, 2>());
  out.packet_length = ReadU32Be(frame.subspan<18, 4>());
  out.packet_offset = ReadU32Be(frame.subspan<22, 4>());
  out.piece.assign(frame.begin() + 26, frame.end() - 1);
  unsigned sum = 0;
  for (size_t i = 2; i + 1 < frame.size(); ++i) sum += frame[i];
  out.checksum_ok = static_cast<uint8_t>(sum) == frame.back();
  return out;
}

TEST(OutgoingRequest, SixteenBytePacketIsOneEncodedLinkFrameByteForByte) {
  // REQ_READ_VALUE2; the source address holds both bytes that need escaping.
  const Bytes packet{0x00, 0x16, 0x00, 0x80, 0x10, 0x00, 0xFF, 0x00,
                     0x02, 0x00, 0x01, 0xA8, 0x00, 0x00, 0x00, 0x50};
  // The second and third source bytes become DB DC and DB DD on the wire, and the trailing 0x66
  // and 0x77 are dropped.
  const HardwareAddresses addresses{
      .device = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00},
      .source = {0x00, 0xC0, 0xDB, 0x33, 0x44, 0x55, 0x66, 0x77},
  };
  const OutgoingRequest request(RequestPacket{packet}, 0, addresses);
  ASSERT_EQ(request.FrameCount(), 1u);
  EXPECT_EQ(request.PacketLength(), 16u);
  // Sizes are counted before encoding: 16 + 27 = 43, though the wire form below has 47 bytes with
  // two escapes and two delimiters.
  EXPECT_EQ(request.LinkFrameSize(0), 43u);
  // 0x29 is 41, the frame without its length field. The final 0x11 is the low byte of 0xB11,
  // summed over the unescaped bytes from bulk_flag to the end of the packet.
  const Bytes expected{
      0xC0, 0x00, 0x29, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
      0xDB, 0xDC, 0xDB, 0xDD, 0x33, 0x44, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x00, 0x80, 0x10, 0x00, 0xFF,
      0x00, 0x02, 0x00, 0x01, 0xA8, 0x00, 0x00, 0x00, 0x50, 0x11, 0xC0,
  };
  EXPECT_EQ(request.WireFrame(0), expected);
  const auto decoded = SlipDecode(expected);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 43u);
}

TEST(OutgoingRequest, CutsPacketsIntoPiecesOfAtMost1024Bytes) {
  struct Case {
    size_t length;
    std::vector<size_t> pieces;
  };
  const Case cases[] = {
      {1, {1}},          {16, {16}},           {1024, {1024}},
      {1025, {1024, 1}}, {2048, {1024, 1024}}, {3000, {1024, 1024, 952}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const Bytes packet = Pattern(c.length);
    const OutgoingRequest request(RequestPacket{packet}, 1, kAddresses);
    ASSERT_EQ(request.FrameCount(), c.pieces.size());
    EXPECT_EQ(request.PacketLength(), c.length);
    Bytes reassembled;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      SCOPED_TRACE(i);
      const auto frame = DecodeWire(request.WireFrame(i));
      ASSERT_TRUE(frame);
      EXPECT_EQ(request.LinkFrameSize(i), c.pieces[i] + 27);
      EXPECT_EQ(frame->size, c.pieces[i] + 27);
      EXPECT_EQ(frame->frame_length, c.pieces[i] + 25);
      EXPECT_EQ(frame->bulk_flag, 1u);
      EXPECT_EQ(frame->destination, (std::array<uint8_t, 6>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
      EXPECT_EQ(frame->source, (std::array<uint8_t, 6>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
      EXPECT_EQ(frame->reserved, 0u);
      EXPECT_EQ(frame->packet_length, c.length) << "every piece names the whole packet";
      EXPECT_EQ(frame->packet_offset, 1024 * i);
      EXPECT_EQ(frame->piece.size(), c.pieces[i]);
      EXPECT_TRUE(frame->checksum_ok);
      reassembled.insert(reassembled.end(), frame->piece.begin(), frame->piece.end());
    }
    EXPECT_EQ(reassembled, packet);
    // Past the last piece there is nothing to send.
    EXPECT_FALSE(request.WireFrame(c.pieces.size()));
    EXPECT_EQ(request.LinkFrameSize(c.pieces.size()), 0u);
  }
}

TEST(OutgoingRequest, FrameIsTheSameWhenEncodedAgain) {
  const OutgoingRequest request(RequestPacket{Pattern(2048)}, 1, kAddresses);
  // Frame 1 is encoded before frame 0 and again after it, so a result that depended on call order
  // or an earlier call would differ.
  const auto first = request.WireFrame(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(request.WireFrame(0), request.WireFrame(0));
  EXPECT_EQ(request.WireFrame(1), first);
  EXPECT_NE(request.WireFrame(0), first);
}

// A sender encodes every frame into one buffer: a shorter last frame keeps nothing of the
// longer one before it, and an index past the end leaves the buffer empty.
TEST(OutgoingRequest, FramesEncodedIntoOneBufferMatchEachFrameOnItsOwn) {
  // Gives pieces of 1024, 1024 and 100 bytes, so the last frame is much shorter than what the
  // buffer held before.
  const OutgoingRequest request(RequestPacket{Pattern(2 * kMaxPiece + 100)}, 1, kAddresses);
  // Declared outside the loop on purpose, since a fresh buffer for each frame would hide
  // leftovers.
  std::vector<uint8_t> wire;
  for (size_t i = 0; i < request.FrameCount(); ++i) {
    ASSERT_TRUE(request.WireFrameInto(i, wire)) << "frame " << i;
    EXPECT_EQ(wire, request.WireFrame(i)) << "frame " << i;
  }
  EXPECT_FALSE(request.WireFrameInto(request.FrameCount(), wire));
  EXPECT_TRUE(wire.empty());
}

TEST(OutgoingRequest, EmptyPacketHasNoFrames) {
  const OutgoingRequest request({}, 0, kAddresses);
  EXPECT_EQ(request.FrameCount(), 0u);
  EXPECT_EQ(request.PacketLength(), 0u);
  // With no pieces, index 0 is already past the end and gets the same answer as any other such
  // index.
  EXPECT_FALSE(request.WireFrame(0));
  EXPECT_EQ(request.LinkFrameSize(0), 0u);
}

TEST(ProgressPosition, FollowsTheFramedBytesOverBaseAndSpan) {
  // A 1 MiB packet in 1024 frames of 1051 link-frame bytes, the whole bar.
  const size_t length = 1024 * 1024;
  std::vector<int> positions;
  double count = 0;
  for (int i = 0; i < 1024; ++i) {
    // Each frame counts its 1024 packet bytes plus 27 of framing, while the length it is divided
    // by covers packet bytes only.
    count += 1051;
    positions.push_back(ProgressPosition(count, length, 0.0, 100.0));
  }
  // 1051 / 1048576 * 100 truncates to 0; the framing bytes carry the end past 100.
  EXPECT_EQ(positions.front(), 0);
  // Ten frames are 10510 bytes, 1.002 percent, so the tenth is the first to reach 1.
  EXPECT_EQ(positions[9], 1);
  // 1024 * 1051 / 1048576 * 100 = 102.6, so a caller with a bar that ends at 100 must expect
  // values beyond it.
  EXPECT_EQ(positions.back(), 102);
  // Neighbours may be equal, as about ten frames share each position. The position just must not
  // step back.
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));

  struct Case {
    double count;
    size_t length;
    double base;
    double span;
    int position;
  };
  // The position is count / length * span + base, cut to an int. In the third row base and span
  // are rounded separately but must still reach 70, as a sum just below it would be cut to 69. A
  // count of 0 gives the base, 47.1, cut to 47.
  const Case cases[] = {
      // (1051 / 2048) * 20 + 40 = 50.26; (2102 / 2048) * 20 + 40 = 60.52.
      {1051, 2048, 40.0, 20.0, 50},
      {2102, 2048, 40.0, 20.0, 60},
      // A piece's share of the 70 percent the transfer fills.
      {0x100000, 0x100000, 0x20F010 / double{0x30F010} * 70, 0x100000 / double{0x30F010} * 70, 70},
      {0, 100, 47.1, 22.9, 47},
      // Far beyond any bar, the position stops at the largest int.
      {1e300, 1, 0.0, 100.0, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressPosition(c.count, c.length, c.base, c.span), c.position)
        << c.count << " of " << c.length;
  }
}

TEST(OutgoingRequest, OnlyTheFirstSixBytesOfEachAddressGoOnTheWire) {
  HardwareAddresses addresses;
  addresses.device = {1, 2, 3, 4, 5, 6, 7, 8};
  addresses.source = {9, 10, 11, 12, 13, 14, 15, 16};
  const auto frame =
      DecodeWire(OutgoingRequest(RequestPacket{Pattern(16)}, 0, addresses).WireFrame(0));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->destination, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(frame->source, (std::array<uint8_t, 6>{9, 10, 11, 12, 13, 14}));
}

}  // namespace
}  // namespace ostrel
