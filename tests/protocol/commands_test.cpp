// The packet each request builder makes, as the device reads it and byte for byte.
#include "protocol/commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/requests.h"
#include "protocol/transfer_plan.h"

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

// Header fields as the device reads them, and checksums summed here rather than by the builder.
struct Decoded {
  // The words are big-endian, at offsets 0, 3, 5, 7 and 12; items holds the raw bytes from offset
  // 14 up to the two closing checksums.
  uint16_t command_id;
  uint16_t operation;
  uint16_t group;
  uint16_t index;
  uint16_t item_count;
  Bytes items;
};

// Checks the fixed bytes and the three checksums as it reads. For the 18-byte acquire packet, end
// is 16: bytes 0 to 10 add up to 0x85, bytes 12 to 15 to 0x03, and everything before the last byte
// to 0x110, which is kept as 0x10.
Decoded Decode(const Bytes& packet) {
  EXPECT_GE(packet.size(), 16u);
  // EXPECT_GE records a failure but carries on, and ASSERT cannot be used in a function that
  // returns a value, so this return keeps the indexing below in bounds. Sixteen bytes is a packet
  // with no items: 14 up to the item count, plus two checksums.
  if (packet.size() < 16) {
    return {};
  }
  auto sum = [&](size_t from, size_t to) {
    unsigned total = 0;
    for (size_t i = from; i < to; ++i) {
      total += packet[i];
    }
    // The cast keeps the sum modulo 256.
    return static_cast<uint8_t>(total);
  };
  const size_t end = packet.size() - 2;
  EXPECT_EQ(packet[2], 0);
  EXPECT_EQ(packet[9], 0x00);
  EXPECT_EQ(packet[10], 0x01);
  EXPECT_EQ(packet[11], sum(0, 11));
  EXPECT_EQ(packet[end], sum(12, end));
  // The last checksum also covers the two before it, so a change to either of those changes this
  // one as well.
  EXPECT_EQ(packet[end + 1], sum(0, end + 1));
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(packet[at] << 8 | packet[at + 1]); };
  return {u16(0), u16(3),  u16(5),
          u16(7), u16(12), Bytes(packet.begin() + 14, packet.begin() + end)};
}

// An octet item is 0x80, a four-byte big-endian length and the content, so "BVER" becomes 80 00 00
// 00 04 42 56 45 52. Only the lowest length byte is filled in, which limits this helper to texts
// of at most 255 bytes.
Bytes TextItem(const std::string& text) {
  Bytes item{0x80, 0, 0, 0, static_cast<uint8_t>(text.size())};
  for (const char ch : text) {
    item.push_back(static_cast<uint8_t>(ch));
  }
  return item;
}

std::string_view VersionKeyOf(FirmwarePart part) { return TextsOfPart(part).version_key; }

TEST(Commands, EachRequestHasItsHeaderWordsAndItems) {
  struct Case {
    const char* name;
    std::function<Packet()> build;
    Decoded expected;
    uint16_t bulk_flag;
  };
  static const Bytes kOne{0x01};
  const Bytes pathway_items{0x01, 0x01, 0x80, 0, 0, 0, 0, 0x80, 0, 0, 0, 0};
  Bytes close_items = pathway_items;
  close_items[1] = 0x00;
  const Case cases[] = {
      {"open",
       [] { return BuildRequest(RequestId::REQ_OPEN_PATHWAY); },
       {1, 0x8000, 0, 0, 3, pathway_items},
       0},
      {"acquire",
       [] { return BuildRequest(RequestId::REQ_ACQUIRE_CONTROL); },
       {2, 0x8000, 0, 2, 1, {0x01, 0x01}},
       0},
      {"release",
       [] { return BuildRequest(RequestId::REQ_RELEASE_CONTROL); },
       {4, 0x8000, 0, 2, 1, {0x01, 0x00}},
       0},
      {"changeover",
       [] { return BuildRequest(RequestId::REQ_UPDATE_CHANGEOVER, {uint8_t{1}}); },
       {5, 0x8000, 0, 3, 1, {0x01, 0x01}},
       0},
      {"boot version",
       [] { return BuildRequest(RequestId::REQ_GET_VERSION, {VersionKeyOf(FirmwarePart::kBoot)}); },
       {8, 0x8010, 241, 0, 1, TextItem("BVER")},
       0},
      {"program version",
       [] {
         return BuildRequest(RequestId::REQ_GET_VERSION, {VersionKeyOf(FirmwarePart::kProgram)});
       },
       {8, 0x8010, 241, 0, 1, TextItem("PVER")},
       0},
      {"font version",
       [] { return BuildRequest(RequestId::REQ_GET_VERSION, {VersionKeyOf(FirmwarePart::kFont)}); },
       {8, 0x8010, 241, 0, 1, TextItem("FVER")},
       0},
      {"version of no part",
       [] { return BuildRequest(RequestId::REQ_GET_VERSION, {std::string_view{}}); },
       {8, 0x8010, 241, 0, 1, TextItem("")},
       0},
      {"device name",
       [] { return BuildRequest(RequestId::REQ_GET_DEVICE_NAME); },
       {9, 0x8010, 241, 0, 1, TextItem("DNAME")},
       0},
      {"close",
       [] { return BuildRequest(RequestId::REQ_CLOSE_PATHWAY); },
       {13, 0x0000, 0, 0, 3, close_items},
       0},
      {"value 2",
       [] { return BuildRequest(RequestId::REQ_READ_VALUE2); },
       {22, 0x8010, 255, 2, 0, {}},
       0},
      {"firmware",
       [] {
         return BuildRequest(RequestId::REQ_WRITE_FIRMWARE,
                             {"FIRM:BOOT", std::span<const uint8_t>(kOne)});
       },
       {6, 0x8000, 2, 1, 2,
        [] {
          Bytes items = TextItem("FIRM:BOOT");
          items.insert(items.end(), {0x80, 0, 0, 0, 1, 0x01});
          return items;
        }()},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Packet packet = c.build();
    ASSERT_TRUE(packet);
    const Decoded got = Decode(*packet);
    const Decoded& want = c.expected;
    EXPECT_EQ(got.command_id, want.command_id);
    EXPECT_EQ(got.operation, want.operation);
    EXPECT_EQ(got.group, want.group);
    EXPECT_EQ(got.index, want.index);
    EXPECT_EQ(got.item_count, want.item_count);
    EXPECT_EQ(got.items, want.items);
    // The frames that carry the packet take their bulk flag from the request.
    EXPECT_EQ(RowOf(static_cast<RequestId>(got.command_id)).bulk_flag, c.bulk_flag);
  }
}

// Whole packets as literals, so that Decode plays no part in the check. In "value 2" the header
// bytes add up to 0x1A8, stored as 0xA8; the empty item section gives 0x00; and all bytes before
// the last add up to 0x250, stored as 0x50.
TEST(Commands, PacketsByteForByte) {
  struct Case {
    const char* name;
    Packet packet;
    Bytes expected;
  };
  const Case cases[] = {
      // The worked example.
      {"acquire",
       BuildRequest(RequestId::REQ_ACQUIRE_CONTROL),
       {0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x85, 0x00, 0x01, 0x01,
        0x01, 0x03, 0x10}},
      // No items at all.
      {"value 2",
       BuildRequest(RequestId::REQ_READ_VALUE2),
       {0x00, 0x16, 0x00, 0x80, 0x10, 0x00, 0xFF, 0x00, 0x02, 0x00, 0x01, 0xA8, 0x00, 0x00, 0x00,
        0x50}},
      {"open",
       BuildRequest(RequestId::REQ_OPEN_PATHWAY),
       {0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x82, 0x00, 0x03,
        0x01, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0E}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.packet, c.expected) << c.name;
  }
}

TEST(BuildRequest, WriteFirmwareSendsThePartCommandThenTheImageBytes) {
  const Bytes image{0xC0, 0xDB, 0x00, 0x7F};
  const auto packet =
      BuildRequest(RequestId::REQ_WRITE_FIRMWARE, {"FIRM:PROG03", std::span<const uint8_t>(image)});
  ASSERT_TRUE(packet);
  const Decoded got = Decode(*packet);
  EXPECT_EQ(got.command_id, 6u);
  EXPECT_EQ(got.operation, 0x8000u);
  EXPECT_EQ(got.group, 2u);
  EXPECT_EQ(got.index, 1u);
  EXPECT_EQ(got.item_count, 2u);
  Bytes items = TextItem("FIRM:PROG03");
  // The image bytes appear in the packet exactly as given, after a length of 4; none is escaped or
  // replaced at this level.
  items.insert(items.end(), {0x80, 0x00, 0x00, 0x00, 0x04, 0xC0, 0xDB, 0x00, 0x7F});
  EXPECT_EQ(got.items, items);
}

// The cases cover the three ways a list can fail to fit: a value missing, a value of the wrong
// kind, and a value too many, which includes any value for a request whose items are all fixed.
TEST(BuildRequest, BuildsNothingUnlessTheGivenValuesFillTheOpenItemsKindForKind) {
  const Bytes image{0x01, 0x02};
  const std::span<const uint8_t> bytes(image);
  struct Case {
    const char* name;
    RequestId id;
    std::vector<ItemValue> given;
  };
  const Case cases[] = {
      {"changeover without its mode", RequestId::REQ_UPDATE_CHANGEOVER, {}},
      {"changeover with text for its mode", RequestId::REQ_UPDATE_CHANGEOVER, {"1"}},
      {"changeover with a second value",
       RequestId::REQ_UPDATE_CHANGEOVER,
       {uint8_t{1}, uint8_t{1}}},
      {"version with a byte for its key", RequestId::REQ_GET_VERSION, {uint8_t{0}}},
      {"acquire, whose item is fixed, with a value", RequestId::REQ_ACQUIRE_CONTROL, {uint8_t{1}}},
      {"value 2 with an item", RequestId::REQ_READ_VALUE2, {"x"}},
      {"write without its image", RequestId::REQ_WRITE_FIRMWARE, {"FIRM:BOOT"}},
      {"write with a byte for its image", RequestId::REQ_WRITE_FIRMWARE, {"FIRM:BOOT", uint8_t{1}}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(BuildRequest(c.id, c.given)) << c.name;
  }
  // Bytes and text are both octets: the image may come as either.
  EXPECT_EQ(
      BuildRequest(RequestId::REQ_WRITE_FIRMWARE, {"FIRM:BOOT", bytes}),
      BuildRequest(RequestId::REQ_WRITE_FIRMWARE, {"FIRM:BOOT", std::string_view("\x01\x02")}));
}

}  // namespace
}  // namespace ostrel
