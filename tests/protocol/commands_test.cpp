// The packets each request puts on the wire, and the close request's timer.
#include "protocol/commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/firmware_transfer.h"
#include "protocol/transaction.h"
#include "tests/protocol/wire_fixture.h"

namespace ostrel {
namespace {

using testing_wire::Bytes;
using testing_wire::Reassemble;

// Header fields as the device reads them, and checksums summed here rather than by the builder.
struct Decoded {
  uint16_t command_id;
  uint16_t operation;
  uint16_t group;
  uint16_t index;
  uint16_t item_count;
  Bytes items;
};

Decoded Decode(const Bytes& packet) {
  EXPECT_GE(packet.size(), 16u);
  if (packet.size() < 16) {
    return {};
  }
  auto sum = [&](size_t from, size_t to) {
    unsigned total = 0;
    for (size_t i = from; i < to; ++i) {
      total += packet[i];
    }
    return static_cast<uint8_t>(total);
  };
  const size_t end = packet.size() - 2;
  EXPECT_EQ(packet[2], 0);
  EXPECT_EQ(packet[9], 0x00);
  EXPECT_EQ(packet[10], 0x01);
  EXPECT_EQ(packet[11], sum(0, 11));
  EXPECT_EQ(packet[end], sum(12, end));
  EXPECT_EQ(packet[end + 1], sum(0, end + 1));
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(packet[at] << 8 | packet[at + 1]); };
  return {u16(0), u16(3),  u16(5),
          u16(7), u16(12), Bytes(packet.begin() + 14, packet.begin() + end)};
}

Bytes TextItem(const std::string& text) {
  Bytes item{0x80, 0, 0, 0, static_cast<uint8_t>(text.size())};
  for (const char ch : text) {
    item.push_back(static_cast<uint8_t>(ch));
  }
  return item;
}

class CommandsTest : public testing_wire::WireFixture {};

TEST_F(CommandsTest, EachRequestSendsItsHeaderWordsAndItems) {
  struct Case {
    const char* name;
    std::function<bool(TransactionContext&)> send;
    Decoded expected;
  };
  const Bytes pathway_items{0x01, 0x01, 0x80, 0, 0, 0, 0, 0x80, 0, 0, 0, 0};
  Bytes close_items = pathway_items;
  close_items[1] = 0x00;
  const Case cases[] = {
      {"open", SendOpenPathway, {1, 0x8000, 0, 0, 3, pathway_items}},
      {"acquire", SendAcquireControl, {2, 0x8000, 0, 2, 1, {0x01, 0x01}}},
      {"release", SendReleaseControl, {4, 0x8000, 0, 2, 1, {0x01, 0x00}}},
      {"changeover",
       [](TransactionContext& ctx) { return SendUpdateChangeover(ctx, 1); },
       {5, 0x8000, 0, 3, 1, {0x01, 0x01}}},
      {"boot version",
       [](TransactionContext& ctx) {
         ctx.state.firmware_part = 0;
         SelectFirmwarePart(ctx.state);
         return SendGetVersion(ctx);
       },
       {8, 0x8010, 241, 0, 1, TextItem("BVER")}},
      {"program version",
       [](TransactionContext& ctx) {
         ctx.state.firmware_part = 1;
         SelectFirmwarePart(ctx.state);
         return SendGetVersion(ctx);
       },
       {8, 0x8010, 241, 0, 1, TextItem("PVER")}},
      {"version before any part",
       [](TransactionContext& ctx) {
         ctx.state.version_key.clear();
         return SendGetVersion(ctx);
       },
       {8, 0x8010, 241, 0, 1, TextItem("")}},
      {"device name", SendGetDeviceName, {9, 0x8010, 241, 0, 1, TextItem("DNAME")}},
      {"close", SendClosePathway, {13, 0x0000, 0, 0, 3, close_items}},
      {"value 2", SendReadValue2, {22, 0x8010, 255, 2, 0, {}}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.send(ctx_)) << c.name;
    StopReplyTimer(ctx_);
  }
  const auto frames = SentFrames();
  const auto packets = Reassemble(frames);
  ASSERT_EQ(packets.size(), std::size(cases));
  for (size_t i = 0; i < packets.size(); ++i) {
    const Decoded got = Decode(packets[i]);
    const Decoded& want = cases[i].expected;
    EXPECT_EQ(frames[i].bulk_flag, 0u) << cases[i].name;
    EXPECT_EQ(got.command_id, want.command_id) << cases[i].name;
    EXPECT_EQ(got.operation, want.operation) << cases[i].name;
    EXPECT_EQ(got.group, want.group) << cases[i].name;
    EXPECT_EQ(got.index, want.index) << cases[i].name;
    EXPECT_EQ(got.item_count, want.item_count) << cases[i].name;
    EXPECT_EQ(got.items, want.items) << cases[i].name;
  }
  // Byte for byte: the acquire request is the worked example; value 2 has no items at all.
  EXPECT_EQ(packets[1], (Bytes{0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01,
                               0x85, 0x00, 0x01, 0x01, 0x01, 0x03, 0x10}));
  EXPECT_EQ(packets[9], (Bytes{0x00, 0x16, 0x00, 0x80, 0x10, 0x00, 0xFF, 0x00, 0x02, 0x00, 0x01,
                               0xA8, 0x00, 0x00, 0x00, 0x50}));
  EXPECT_EQ(packets[0].size(), 28u);
  EXPECT_EQ(packets[7].size(), 26u);
}

TEST_F(CommandsTest, RequestsLeaveTheirReplyTimerRunningExceptClose) {
  ASSERT_TRUE(SendAcquireControl(ctx_));
  EXPECT_TRUE(state_.reply_timer_armed);
  ASSERT_TRUE(SendClosePathway(ctx_));
  EXPECT_FALSE(state_.reply_timer_armed);
}

TEST_F(CommandsTest, CloseLeavesNoTimerRunningWhenItsSendFails) {
  state_.failure_code = 23;
  ctx_.reply_timeout = std::chrono::milliseconds(10);
  ClosePeer();
  EXPECT_FALSE(SendClosePathway(ctx_));
  EXPECT_FALSE(state_.reply_timer_armed);
  // A timer left running would post its expiry well within this wait.
  while (const auto message = controller_.GetFor(std::chrono::milliseconds(300))) {
    HandleReplyTimeout(ctx_, *message);
    EXPECT_NE(message->message, WM_REPLY_TIMEOUT);
  }
  EXPECT_TRUE(dialog_.statuses.empty());
}

TEST(BuildWriteFirmwarePacket, PartCommandThenTheImageBytes) {
  const Bytes image{0xC0, 0xDB, 0x00, 0x7F};
  const auto packet = BuildWriteFirmwarePacket("FIRM:PROG03", image);
  ASSERT_TRUE(packet);
  const Decoded got = Decode(*packet);
  EXPECT_EQ(got.command_id, 6u);
  EXPECT_EQ(got.operation, 0x8000u);
  EXPECT_EQ(got.group, 2u);
  EXPECT_EQ(got.index, 1u);
  EXPECT_EQ(got.item_count, 2u);
  Bytes items = TextItem("FIRM:PROG03");
  items.insert(items.end(), {0x80, 0x00, 0x00, 0x00, 0x04, 0xC0, 0xDB, 0x00, 0x7F});
  EXPECT_EQ(got.items, items);
}

}  // namespace
}  // namespace ostrel
