// Judging replies: every row of the table, the close-before-status order, short replies.
#include "protocol/reply_interpreter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mailbox.h"
#include "platform/messages.h"
#include "platform/timer_service.h"
#include "tests/protocol/wire_fixture.h"

namespace ostrel {
namespace {

using testing_wire::Bytes;
using testing_wire::RecordingDialog;

constexpr size_t kValue2Size = 30;

// A reply in the request layout; the checksums are left 0 because nothing reads them.
Bytes Reply(uint8_t id, uint32_t result, const std::string& second = {}, uint8_t tag = 0x04,
            uint8_t id_high = 0, std::optional<uint32_t> claimed_length = std::nullopt) {
  Bytes reply{id_high,
              id,
              0x00,
              0x80,
              0x10,
              0x00,
              0xF1,
              0x00,
              0x00,
              0x00,
              0x01,
              0x00,
              0x00,
              0x02,
              tag,
              static_cast<uint8_t>(result >> 24),
              static_cast<uint8_t>(result >> 16),
              static_cast<uint8_t>(result >> 8),
              static_cast<uint8_t>(result)};
  const uint32_t length = claimed_length.value_or(static_cast<uint32_t>(second.size()));
  reply.insert(reply.end(),
               {0x80, static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  for (const char ch : second) {
    reply.push_back(static_cast<uint8_t>(ch));
  }
  reply.insert(reply.end(), {0x00, 0x00});
  return reply;
}

// One judging: a fresh state, a receive mailbox for close orders and a recording dialog.
struct Judged {
  explicit Judged(TimerService& timers) : dialog(receive), ctx{state, controller, timers} {
    ctx.receive = &receive;
    ctx.dialog = &dialog;
    value2.fill(0xEE);
    state.value2_buffer = value2.data();
    state.value2_length = kValue2Size - 1;
  }
  bool Run(const Bytes& reply) {
    // An exact-size heap copy, so that a read past the reply is caught by the sanitizer.
    const auto copy = std::make_unique<uint8_t[]>(reply.size() + (reply.empty() ? 1 : 0));
    std::copy(reply.begin(), reply.end(), copy.get());
    return InterpretReply(ctx, std::span<const uint8_t>(copy.get(), reply.size()));
  }
  size_t CloseOrders() {
    size_t count = 0;
    while (const auto message = receive.TryGet()) {
      EXPECT_EQ(message->message, WM_LINK_CONTROL);
      EXPECT_EQ(message->wParam, 1u);
      ++count;
    }
    return count;
  }

  EngineState state;
  Mailbox controller;
  Mailbox receive;
  RecordingDialog dialog;
  TransactionContext ctx;
  std::array<uint8_t, kValue2Size> value2{};
};

enum class Close { kNo, kYes };

TEST(InterpretReply, JudgesEveryRequestByItsIdAndResult) {
  struct Case {
    std::string name;
    Bytes reply;
    bool go_on;
    Close close;
    std::vector<uint32_t> statuses;
    std::optional<std::string> device_name{};
    std::optional<std::string> device_version{};
    std::optional<Bytes> value2{};
  };
  const std::string dname = std::string("DNAME") + '\x3d';
  const std::string pver = std::string("PVER") + '\x00';
  std::string value2_reply(kValue2Size + 4, '\0');
  for (size_t i = 0; i < value2_reply.size(); ++i) {
    value2_reply[i] = static_cast<char>(0x41 + i);
  }
  Bytes value2_full(value2_reply.begin(), value2_reply.begin() + kValue2Size);
  Bytes value2_short(kValue2Size, 0);
  std::copy_n(value2_reply.begin(), 10, value2_short.begin());

  std::vector<Case> cases = {
      {"first item not integer", Reply(1, 0, {}, 0x80), false, Close::kNo, {27}},
      {"first item not integer, failing result",
       Reply(6, 0x80000001, {}, 0x01),
       false,
       Close::kNo,
       {27}},
      {"id 0 ignored", Reply(0, 0xFFFFFFFF), true, Close::kNo, {}},
      {"id 23 ignored", Reply(23, 0xFFFFFFFF), true, Close::kNo, {}},
      {"id 255 ignored", Reply(255, 0xFFFFFFFF), true, Close::kNo, {}},
      {"open failed", Reply(1, 0xFFFFFFFF), false, Close::kYes, {11}},
      {"open good", Reply(1, 0), true, Close::kNo, {}},
      {"acquire failed", Reply(2, 0x80000000), false, Close::kYes, {12}},
      {"acquire good", Reply(2, 0x7FFFFFFF), true, Close::kNo, {}},
      {"release failed", Reply(4, 0xFFFFFFFF), false, Close::kYes, {14}},
      {"release good", Reply(4, 1), true, Close::kNo, {}},
      {"changeover not in update mode", Reply(5, 0x800000FF), false, Close::kYes, {67}},
      {"changeover ff with higher bits", Reply(5, 0x800001FF), false, Close::kYes, {15}},
      {"changeover failed", Reply(5, 0xFFFFFFFF), false, Close::kYes, {15}},
      {"changeover good", Reply(5, 0x000000FF), true, Close::kNo, {}},
      {"write mismatch", Reply(6, 0x8000020A), false, Close::kYes, {68}},
      {"write failed", Reply(6, 0x8000020B), false, Close::kYes, {16}},
      {"write failed, all ones", Reply(6, 0xFFFFFFFF), false, Close::kYes, {16}},
      {"write good with result 0", Reply(6, 0), true, Close::kNo, {}},
      {"version failed", Reply(8, 0xFFFFFFFF, pver + "1.0"), false, Close::kYes, {18}},
      {"version good", Reply(8, 0, pver + "V1.02"), true, Close::kNo, {}, std::nullopt, "V1.02"},
      {"version of key and separator only",
       Reply(8, 0, pver),
       true,
       Close::kNo,
       {},
       std::nullopt,
       ""},
      {"version shorter than its key", Reply(8, 0, "PVE"), true, Close::kNo, {}, std::nullopt, ""},
      {"version ends at a zero byte",
       Reply(8, 0, pver + std::string("1.0\0junk", 8)),
       true,
       Close::kNo,
       {},
       std::nullopt,
       "1.0"},
      {"name failed", Reply(9, 0xFFFFFFFF, dname + "ABC"), false, Close::kYes, {19}},
      {"name good", Reply(9, 0, dname + "ABC"), true, Close::kNo, {}, "ABC"},
      {"name with command_id 01 09",
       Reply(9, 0, dname + "ABC", 0x04, 0x01),
       true,
       Close::kNo,
       {},
       "ABC"},
      // The two checksum bytes after the text are zero and end it.
      {"name longer than the reply",
       Reply(9, 0, dname + "ABC", 0x04, 0, 200),
       true,
       Close::kNo,
       {},
       "ABC"},
      {"name of key only", Reply(9, 0, "DNAME"), true, Close::kNo, {}, ""},
      {"close failed", Reply(13, 0xFFFFFFFF), false, Close::kYes, {23}},
      {"close good", Reply(13, 0), true, Close::kNo, {}},
      {"value 2 failed",
       Reply(22, 0xFFFFFFFF, value2_reply),
       true,
       Close::kNo,
       {38},
       std::nullopt,
       std::nullopt,
       Bytes(kValue2Size, 0xEE)},
      {"value 2 good",
       Reply(22, 0, value2_reply),
       true,
       Close::kNo,
       {},
       std::nullopt,
       std::nullopt,
       value2_full},
      {"value 2 takes 30 bytes whatever the length says",
       Reply(22, 0, value2_reply, 0x04, 0, 1),
       true,
       Close::kNo,
       {},
       std::nullopt,
       std::nullopt,
       value2_full},
  };
  // The reply above ends in two checksum bytes, which the copy takes as content when short.
  Bytes short_value2_reply = Reply(22, 0, value2_reply.substr(0, 10));
  short_value2_reply.resize(short_value2_reply.size() - 2);
  cases.push_back({"value 2 shorter than 30 bytes",
                   short_value2_reply,
                   true,
                   Close::kNo,
                   {},
                   std::nullopt,
                   std::nullopt,
                   value2_short});
  for (uint8_t id : {3, 7, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21}) {
    cases.push_back({"unsent id " + std::to_string(id) + " failed",
                     Reply(id, 0xFFFFFFFF),
                     false,
                     Close::kYes,
                     {}});
    cases.push_back(
        {"unsent id " + std::to_string(id) + " good", Reply(id, 0), true, Close::kNo, {}});
  }

  TimerService timers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Judged judged(timers);
    EXPECT_EQ(judged.Run(c.reply), c.go_on);
    EXPECT_EQ(judged.dialog.statuses, c.statuses);
    if (c.close == Close::kYes) {
      // Where both happen, the close order is already posted when the status is shown.
      EXPECT_EQ(judged.dialog.close_order_before_status,
                std::vector<bool>(c.statuses.size(), true));
    } else {
      EXPECT_EQ(judged.dialog.close_order_before_status,
                std::vector<bool>(c.statuses.size(), false));
    }
    EXPECT_EQ(judged.CloseOrders(), c.close == Close::kYes ? 1u : 0u);
    EXPECT_EQ(judged.state.device_name, c.device_name);
    EXPECT_EQ(judged.state.device_version, c.device_version);
    const Bytes value2(judged.value2.begin(), judged.value2.end());
    EXPECT_EQ(value2, c.value2.value_or(Bytes(kValue2Size, 0xEE)));
  }
}

// Every prefix of every kind of reply: nothing is read outside it, a reply too short for its
// result is refused with status 27, and a longer one is judged like the whole reply.
TEST(InterpretReply, TruncatedRepliesNeverReadOutsideThem) {
  TimerService timers;
  const std::string long_text = std::string("DNAME") + '-' + std::string(40, 'x');
  for (uint32_t result : {0u, 0xFFFFFFFFu}) {
    for (uint8_t id = 0; id <= 23; ++id) {
      const Bytes full = Reply(id, result, long_text);
      Judged whole(timers);
      const bool go_on = whole.Run(full);
      for (size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE("id " + std::to_string(id) + " length " + std::to_string(length));
        Judged judged(timers);
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        const bool got = judged.Run(prefix);
        if (length < 19) {
          EXPECT_FALSE(got);
          EXPECT_EQ(judged.dialog.statuses, std::vector<uint32_t>{27});
          EXPECT_EQ(judged.CloseOrders(), 0u);
          continue;
        }
        EXPECT_EQ(got, go_on);
        EXPECT_EQ(judged.dialog.statuses, whole.dialog.statuses);
        // A stored text is the whole reply's text, cut where the received bytes end.
        const auto expect_cut = [length](const std::optional<std::string>& got,
                                         const std::optional<std::string>& all, size_t start) {
          ASSERT_EQ(got.has_value(), all.has_value());
          if (got) {
            EXPECT_EQ(*got, all->substr(0, length > start ? length - start : 0));
          }
        };
        expect_cut(judged.state.device_name, whole.state.device_name, 24 + 6);
        expect_cut(judged.state.device_version, whole.state.device_version, 24 + 5);
        if (id == 22 && result == 0) {
          const size_t content = length > 24 ? length - 24 : 0;
          for (size_t i = 0; i < kValue2Size; ++i) {
            EXPECT_EQ(judged.value2[i], i < content ? full[24 + i] : 0) << i;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
