// Request packet and item encodings against hand-written byte sequences.
#include "protocol/packet.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BuildRequestPacket, WorkedExampleByteForByte) {
  Bytes buffer;
  ASSERT_TRUE(AppendByteItem(1, buffer));
  ASSERT_TRUE(BuildRequestPacket(buffer, 1, 0x8000, 0, 2, 2));
  EXPECT_EQ(buffer, (Bytes{0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x85,
                           0x00, 0x01, 0x01, 0x01, 0x03, 0x10}));
}

TEST(BuildRequestPacket, WithoutItemsIsSixteenBytes) {
  Bytes buffer;
  ASSERT_TRUE(BuildRequestPacket(buffer, 0, 0x0000, 0, 3, 13));
  // header sum 0x00 + 0x0D + 0x03 + 0x01 = 0x11; packet sum 0x11 * 2.
  EXPECT_EQ(buffer, (Bytes{0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x11,
                           0x00, 0x00, 0x00, 0x22}));
}

TEST(BuildRequestPacket, ChecksumsWrapAndPacketChecksumCoversBoth) {
  Bytes buffer;
  ASSERT_TRUE(AppendByteItem(0xFF, buffer));
  ASSERT_TRUE(AppendByteItem(0xFF, buffer));
  ASSERT_TRUE(BuildRequestPacket(buffer, 0x0102, 0x8010, 0x00FF, 0x0003, 0x0016));
  // header: 16 + 80 + 10 + FF + 03 + 01 = 0x1A9 -> A9
  // body:   01 + 02 + 01 + FF + 01 + FF = 0x203 -> 03
  // packet: A9 (header bytes) + A9 + 03 (body bytes) + 03 = 0x158 -> 58
  EXPECT_EQ(buffer, (Bytes{0x00, 0x16, 0x00, 0x80, 0x10, 0x00, 0xFF, 0x00, 0x03, 0x00,
                           0x01, 0xA9, 0x01, 0x02, 0x01, 0xFF, 0x01, 0xFF, 0x03, 0x58}));
}

TEST(AppendItems, EncodingsAppendInOrder) {
  Bytes items{0xAA};
  ASSERT_TRUE(AppendByteItem(0x7F, items));
  ASSERT_TRUE(AppendOctetsItem({}, items));
  ASSERT_TRUE(AppendTextItem("FIRM:BOOT", items));
  ASSERT_TRUE(AppendTextItem({}, items));
  const Bytes three{0x01, 0xC0, 0xDB};
  ASSERT_TRUE(AppendOctetsItem(three, items));
  EXPECT_EQ(items, (Bytes{0xAA, 0x01, 0x7F,                               // byte item
                          0x80, 0x00, 0x00, 0x00, 0x00,                   // empty octets
                          0x80, 0x00, 0x00, 0x00, 0x09, 'F',  'I',  'R',  // text, no terminator
                          'M',  ':',  'B',  'O',  'O',  'T',              //
                          0x80, 0x00, 0x00, 0x00, 0x00,                   // absent text
                          0x80, 0x00, 0x00, 0x00, 0x03, 0x01, 0xC0, 0xDB}));
}

TEST(AppendItems, MebibyteLengthIsWrittenHighByteFirst) {
  const Bytes content(1 << 20, 0x5A);
  Bytes items;
  ASSERT_TRUE(AppendOctetsItem(content, items));
  ASSERT_EQ(items.size(), content.size() + 5);
  EXPECT_EQ(Bytes(items.begin(), items.begin() + 5), (Bytes{0x80, 0x00, 0x10, 0x00, 0x00}));
  EXPECT_TRUE(std::equal(content.begin(), content.end(), items.begin() + 5));
}

TEST(AppendItems, ItemLongerThanItsLengthFieldFailsAndLeavesBufferAlone) {
  // Address space only: the append must refuse before reading any of it.
  const size_t too_long = size_t{0xFFFFFFFF} + 1;
  void* region =
      mmap(nullptr, too_long, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) {
    GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  }
  Bytes items{0x01, 0x02};
  EXPECT_FALSE(AppendOctetsItem({static_cast<const uint8_t*>(region), too_long}, items));
  EXPECT_EQ(items, (Bytes{0x01, 0x02}));
  munmap(region, too_long);
}

TEST(Checksum8, WrapsModulo256) {
  EXPECT_EQ(Checksum8({}), 0x00);
  EXPECT_EQ(Checksum8(Bytes{0xFF, 0x01}), 0x00);
  EXPECT_EQ(Checksum8(Bytes(1000, 0xFF)), 0x18);  // 1000 * 255 = 0x3E418
}

// The sum is taken many bytes at a time: every length, start and long run of 0xFF must still
// give the byte-by-byte sum.
TEST(Checksum8, AgreesWithTheByteByByteSumAtEveryLengthAndStart) {
  Bytes pattern(3000);
  for (size_t i = 0; i < pattern.size(); ++i) {
    pattern[i] = static_cast<uint8_t>(i * 131 + (i >> 5));
  }
  const Bytes all_ones(3000, 0xFF);
  for (const Bytes* bytes : {&std::as_const(pattern), &all_ones}) {
    for (const size_t start : {0, 1, 3, 7}) {
      for (const size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 1024, 1035, 2040, 2041, 2993}) {
        const auto run = std::span(*bytes).subspan(start, length);
        uint8_t expected = 0;
        for (const uint8_t b : run) expected = static_cast<uint8_t>(expected + b);
        EXPECT_EQ(Checksum8(run), expected) << "start " << start << ", length " << length;
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
