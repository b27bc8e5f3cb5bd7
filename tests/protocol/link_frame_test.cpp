// Link frame layout, the acceptance rule and unwrapping of received wire frames.
#include "protocol/link_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "link/slip.h"

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

// Twelve header bytes end in their checksum 0x85 (0x02 + 0x80 + 0x02 + 0x01). Four body bytes
// follow, then their sum 0x03 and the packet checksum 0x10, the low byte of 0x85 + 0x85 + 0x03 +
// 0x03 = 0x110.
const Bytes kPacket{0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x02,
                    0x00, 0x01, 0x85, 0x00, 0x01, 0x01, 0x01, 0x03, 0x10};

Bytes WorkedExampleFrame() {
  // The 26 bytes before the packet: frame_length 0x2b is 43, the 45-byte frame without its own two
  // bytes, and packet_length 0x12 sits in bytes 18 to 21.
  Bytes frame{0x00, 0x2b, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x11, 0x22,
              0x33, 0x44, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00};
  frame.insert(frame.end(), kPacket.begin(), kPacket.end());
  // The checksum happens to equal the low byte of frame_length: the bytes from index 2 on add up
  // to 0x82B.
  frame.push_back(0x2b);
  return frame;
}

// What the device would put on the wire for a decoded frame, without using the encoder under
// test elsewhere: plain bytes only need the delimiters.
Bytes Delimited(const Bytes& frame) {
  // Holds only for frames without 0xC0 or 0xDB. A test that puts either into a frame has to go
  // through SlipEncode, as the escape test does.
  Bytes wire{0xC0};
  wire.insert(wire.end(), frame.begin(), frame.end());
  wire.push_back(0xC0);
  return wire;
}

TEST(BuildLinkFrame, WorkedExampleByteForByte) {
  LinkFrameFields fields;
  fields.destination = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  fields.source = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  fields.packet_length = 18;
  const Bytes frame = BuildLinkFrame(fields, kPacket);
  ASSERT_EQ(frame.size(), 45u);
  EXPECT_EQ(frame, WorkedExampleFrame());
}

TEST(BuildLinkFrame, WideFieldsHighByteFirstAndChecksumSkipsFrameLength) {
  LinkFrameFields fields;
  fields.bulk_flag = 1;
  fields.destination = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  fields.source = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  // The builder takes the packet length from the caller, not from the piece: here 0x00100010 goes
  // out beside a piece of 1024 bytes.
  fields.packet_length = 0x00100010;
  fields.packet_offset = 0x00000400;
  const Bytes piece(kMaxPiece, 0x01);
  const Bytes frame = BuildLinkFrame(fields, piece);
  ASSERT_EQ(frame.size(), kMaxPiece + 27);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 26),
            (Bytes{0x04, 0x19, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A, 0x0B, 0x0C,
                   0x0D, 0x0E, 0x0F, 0x00, 0x00, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x04, 0x00}));
  // 1 + 21 + 75 + 0x10 + 0x10 + 4 + 1024 = 1157 = 0x485; frame_length 04 19 would add 0x1D.
  EXPECT_EQ(frame.back(), 0x85);
}

TEST(BuildLinkFrame, RefusesPiecesNoFrameCarries) {
  // Refusal shows as an empty vector. Zero bytes and kMaxPiece + 1 lie just outside the two ends
  // of the accepted range.
  EXPECT_TRUE(BuildLinkFrame({}, {}).empty());
  EXPECT_TRUE(BuildLinkFrame({}, Bytes(kMaxPiece + 1, 0)).empty());
}

TEST(UnwrapFrame, EmptyFrameGivesEmptyPacket) {
  // Two bare delimiters give a present but empty packet, which is not the same as std::nullopt for
  // a refused frame.
  EXPECT_EQ(UnwrapFrame(Bytes{0xC0, 0xC0}), Bytes{});
}

TEST(UnwrapFrame, WorkedExampleGivesItsPacket) {
  EXPECT_EQ(UnwrapFrame(Delimited(WorkedExampleFrame())), kPacket);
}

TEST(UnwrapFrame, UndoesEscapesBeforeReadingFields) {
  Bytes frame = WorkedExampleFrame();
  // Index 26 is the first packet byte. The two bytes written here are the SLIP delimiter and
  // escape, so the wire form grows by two and frame_length matches only after decoding.
  frame[26] = 0xC0;
  frame[27] = 0xDB;
  const std::optional<Bytes> wire = SlipEncode(frame);
  ASSERT_TRUE(wire.has_value());
  Bytes packet = kPacket;
  packet[0] = 0xC0;
  packet[1] = 0xDB;
  EXPECT_EQ(UnwrapFrame(*wire), packet);
}

TEST(UnwrapFrame, SizeMustMatchFrameLength) {
  // The rule is size == frame_length + 2. A claim of 0x2b fits 45 bytes, so 46 and 44 fail, as do
  // claims of 0x2c and 0x2a on an unchanged frame.
  Bytes longer = WorkedExampleFrame();
  longer.push_back(0x00);
  Bytes shorter = WorkedExampleFrame();
  shorter.pop_back();
  shorter[21] = 17;  // so that only the size rule can refuse it
  Bytes claims_more = WorkedExampleFrame();
  claims_more[1] = 0x2c;
  Bytes claims_less = WorkedExampleFrame();
  claims_less[1] = 0x2a;
  for (const Bytes& frame : {longer, shorter, claims_more, claims_less}) {
    EXPECT_EQ(UnwrapFrame(Delimited(frame)), std::nullopt) << testing::PrintToString(frame);
  }
}

TEST(UnwrapFrame, ChecksumsAreNotVerified) {
  Bytes frame = WorkedExampleFrame();
  frame.back() ^= 0xFF;    // frame_checksum
  frame[26 + 11] ^= 0xFF;  // header_checksum
  frame[26 + 17] ^= 0xFF;  // packet_checksum
  // Header and packet checksums lie inside the packet, so their flipped bytes come back to the
  // caller. The frame checksum is outside it and leaves no trace.
  Bytes packet = kPacket;
  packet[11] ^= 0xFF;
  packet[17] ^= 0xFF;
  EXPECT_EQ(UnwrapFrame(Delimited(frame)), packet);
}

TEST(UnwrapFrame, PacketLengthBoundedByCarriedBytes) {
  struct Case {
    uint8_t packet_length;
    std::optional<Bytes> packet;
  };
  // The 45-byte frame carries 45 - 27 = 18 packet bytes. Claiming 19 is refused, while a smaller
  // claim is accepted and cuts the packet to that many bytes.
  const Case cases[] = {
      {18, kPacket},
      {19, std::nullopt},
      {0, Bytes{}},
      {5, Bytes(kPacket.begin(), kPacket.begin() + 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.packet_length});
    Bytes frame = WorkedExampleFrame();
    frame[21] = c.packet_length;
    EXPECT_EQ(UnwrapFrame(Delimited(frame)), c.packet);
  }
  Bytes huge = WorkedExampleFrame();
  // Byte 18 is the high byte of packet_length, making it 0xFF000012. Read as a signed number that
  // would be negative and slip under an upper bound.
  huge[18] = 0xFF;
  EXPECT_EQ(UnwrapFrame(Delimited(huge)), std::nullopt);
}

TEST(UnwrapFrame, ShortestAcceptableFrameCarriesNoPacket) {
  // frame_length 25, nothing else: 27 bytes, packet_length 0.
  Bytes frame(27, 0x00);
  frame[1] = 25;
  EXPECT_EQ(UnwrapFrame(Delimited(frame)), Bytes{});
}

TEST(UnwrapFrame, ShortFramesOfAnyContentAreRefusedSafely) {
  // A fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(7);
  // The distribution draws int because the standard does not allow uint8_t as its type.
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t length = 0; length <= 30; ++length) {
    for (int round = 0; round < 200; ++round) {
      Bytes frame(length);
      for (uint8_t& b : frame) {
        b = static_cast<uint8_t>(byte(random));
      }
      // Make every short frame claim its own size, so only the short-frame check refuses it.
      if (length >= 2) {
        frame[0] = 0;
        frame[1] = static_cast<uint8_t>(length - 2);
      }
      const std::optional<std::span<const uint8_t>> packet = AcceptLinkFrame(frame);
      if (length < 27) {
        EXPECT_FALSE(packet.has_value()) << "length " << length;
      } else if (packet) {
        // Lengths 27 to 30 may be accepted or refused, depending on the random packet_length, but
        // a packet can never exceed the bytes between header and checksum.
        EXPECT_LE(packet->size(), length - 27);
      }
      const std::optional<Bytes> wire = SlipEncode(frame);
      // If the encoder refuses the frame, the raw bytes go in instead. Their result is not
      // checked, the call only has to survive them.
      const std::optional<Bytes> unwrapped = UnwrapFrame(wire ? *wire : frame);
      if (length < 27 && wire) {
        EXPECT_FALSE(unwrapped.has_value()) << "length " << length;
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
