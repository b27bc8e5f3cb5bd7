// Verdicts on replies and received frames: every row of the table, short replies, odd frames.
#include "protocol/reply_interpreter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/slip.h"
#include "protocol/link_frame.h"

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kValue2Length = 29;
constexpr size_t kValue2Size = kValue2Length + 1;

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

// An exact-size heap copy, so that a read past the bytes is caught by the sanitizer.
class ExactCopy {
 public:
  explicit ExactCopy(const Bytes& bytes)
      : data_(std::make_unique<uint8_t[]>(bytes.empty() ? 1 : bytes.size())), size_(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), data_.get());
  }
  std::span<const uint8_t> span() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_;
};

ReplyVerdict Interpret(const Bytes& reply, uint8_t value2_length = kValue2Length) {
  return InterpretReply(ExactCopy(reply).span(), value2_length);
}

ReplyVerdict Judge(const Bytes& wire, uint8_t value2_length = kValue2Length) {
  return JudgeFrame(ExactCopy(wire).span(), value2_length);
}

Bytes WireFrameOf(const Bytes& packet, std::optional<uint32_t> claimed_length = std::nullopt) {
  LinkFrameFields fields;
  fields.packet_length = claimed_length.value_or(static_cast<uint32_t>(packet.size()));
  return SlipEncode(BuildLinkFrame(fields, packet)).value_or(Bytes{});
}

std::optional<uint32_t> StatusOf(const ReplyVerdict& verdict) {
  if (!verdict.status) return std::nullopt;
  return Code(*verdict.status);
}

// What a verdict says, in one value that a table can hold.
struct Expected {
  std::optional<uint32_t> status;
  bool close = false;
  bool go_on = true;
  bool run_step = true;
  std::optional<std::string> device_name{};
  std::optional<std::string> device_version{};
  std::optional<Bytes> value2{};
  // Accepted only by the device protocol's lenient rule, and why.
  std::optional<LenientReason> lenient{};
};

void ExpectVerdict(const ReplyVerdict& got, const Expected& want) {
  EXPECT_EQ(StatusOf(got), want.status);
  EXPECT_EQ(got.close, want.close);
  EXPECT_EQ(got.go_on, want.go_on);
  EXPECT_EQ(got.run_step, want.run_step);
  EXPECT_EQ(got.device_name, want.device_name);
  EXPECT_EQ(got.device_version, want.device_version);
  EXPECT_EQ(got.value2, want.value2);
  EXPECT_EQ(got.lenient, want.lenient);
  // A connection is given up only together with the end of the sequence.
  if (got.close) {
    EXPECT_FALSE(got.go_on);
  }
}

const Expected kAccepted{};
// Accepted although it says nothing: the rule a strict run refuses.
Expected Lenient(LenientReason reason) {
  Expected expected;
  expected.lenient = reason;
  return expected;
}
const Expected kNoPacket = Lenient(LenientReason::kNoPacket);
const Expected kUnknownCommand = Lenient(LenientReason::kUnknownCommand);
Expected Stopped(uint32_t status) { return {status, false, false}; }
Expected Fatal(std::optional<uint32_t> status) { return {status, true, false}; }
// A status that leaves the sequence going.
Expected Marked(uint32_t status) { return {status}; }
// A status for a frame that answers no request: the step machine does not run.
Expected NoStep(uint32_t status) { return {status, false, true, false}; }
Expected Name(std::string name) {
  Expected expected;
  expected.device_name = std::move(name);
  return expected;
}
Expected Version(std::string version) {
  Expected expected;
  expected.device_version = std::move(version);
  return expected;
}
Expected Value2(Bytes value2) {
  Expected expected;
  expected.value2 = std::move(value2);
  return expected;
}

TEST(InterpretReply, JudgesEveryRequestByItsIdAndResult) {
  struct Case {
    std::string name;
    Bytes reply;
    Expected verdict;
    uint8_t value2_length = kValue2Length;
  };
  const std::string dname = std::string("DNAME") + '\x3d';
  const std::string pver = std::string("PVER") + '\x00';
  std::string value2_reply(kValue2Size + 4, '\0');
  for (size_t i = 0; i < value2_reply.size(); ++i) {
    value2_reply[i] = static_cast<char>(0x41 + i);
  }
  const Bytes value2_full(value2_reply.begin(), value2_reply.begin() + kValue2Size);
  Bytes value2_short(kValue2Size, 0);
  std::copy_n(value2_reply.begin(), 10, value2_short.begin());
  // Far more wanted than the reply carries: the rest reads as zero.
  Bytes value2_longest(256, 0);
  std::copy_n(value2_reply.begin(), value2_reply.size(), value2_longest.begin());

  std::vector<Case> cases = {
      {"first item not integer", Reply(1, 0, {}, 0x80), Stopped(27)},
      {"first item not integer, failing result", Reply(6, 0x80000001, {}, 0x01), Stopped(27)},
      {"id 0 ignored", Reply(0, 0xFFFFFFFF), kUnknownCommand},
      {"id 0 with a good result", Reply(0, 0), kUnknownCommand},
      {"id 23 ignored", Reply(23, 0xFFFFFFFF), kUnknownCommand},
      {"id 255 ignored", Reply(255, 0xFFFFFFFF), kUnknownCommand},
      {"open failed", Reply(1, 0xFFFFFFFF), Fatal(11)},
      {"open good", Reply(1, 0), kAccepted},
      {"acquire failed", Reply(2, 0x80000000), Fatal(12)},
      {"acquire good", Reply(2, 0x7FFFFFFF), kAccepted},
      {"release failed", Reply(4, 0xFFFFFFFF), Fatal(14)},
      {"release good", Reply(4, 1), kAccepted},
      {"changeover not in update mode", Reply(5, 0x800000FF), Fatal(67)},
      {"changeover ff with higher bits", Reply(5, 0x800001FF), Fatal(15)},
      {"changeover failed", Reply(5, 0xFFFFFFFF), Fatal(15)},
      {"changeover good", Reply(5, 0x000000FF), kAccepted},
      {"write mismatch", Reply(6, 0x8000020A), Fatal(68)},
      {"write failed", Reply(6, 0x8000020B), Fatal(16)},
      {"write failed, all ones", Reply(6, 0xFFFFFFFF), Fatal(16)},
      {"write good with result 0", Reply(6, 0), kAccepted},
      {"version failed", Reply(8, 0xFFFFFFFF, pver + "1.0"), Fatal(18)},
      {"version good", Reply(8, 0, pver + "V1.02"), Version("V1.02")},
      {"version of key and separator only", Reply(8, 0, pver), Version("")},
      {"version shorter than its key", Reply(8, 0, "PVE"), Version("")},
      {"version ends at a zero byte", Reply(8, 0, pver + std::string("1.0\0junk", 8)),
       Version("1.0")},
      {"name failed", Reply(9, 0xFFFFFFFF, dname + "ABC"), Fatal(19)},
      {"name good", Reply(9, 0, dname + "ABC"), Name("ABC")},
      {"name with command_id 01 09", Reply(9, 0, dname + "ABC", 0x04, 0x01), Name("ABC")},
      // The two checksum bytes after the text are zero and end it.
      {"name longer than the reply", Reply(9, 0, dname + "ABC", 0x04, 0, 200), Name("ABC")},
      {"name of key only", Reply(9, 0, "DNAME"), Name("")},
      {"close failed", Reply(13, 0xFFFFFFFF), Fatal(23)},
      {"close good", Reply(13, 0), kAccepted},
      // The one tolerated failure: marked, and the sequence goes on with nothing stored.
      {"value 2 failed", Reply(22, 0xFFFFFFFF, value2_reply), Marked(38)},
      {"value 2 good", Reply(22, 0, value2_reply), Value2(value2_full)},
      {"value 2 takes n + 1 bytes whatever the length says", Reply(22, 0, value2_reply, 0x04, 0, 1),
       Value2(value2_full)},
      {"value 2 of one byte", Reply(22, 0, value2_reply), Value2(Bytes{0x41}), 0},
      {"value 2 longer than the reply", Reply(22, 0, value2_reply), Value2(value2_longest), 255},
  };
  // The reply above ends in two checksum bytes, which the copy takes as content when short.
  Bytes short_value2_reply = Reply(22, 0, value2_reply.substr(0, 10));
  short_value2_reply.resize(short_value2_reply.size() - 2);
  cases.push_back({"value 2 shorter than n + 1 bytes", short_value2_reply, Value2(value2_short)});
  for (uint8_t id : {3, 7, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21}) {
    // Out of turn: a failure closes without a status of its own.
    cases.push_back({"unsent id " + std::to_string(id) + " failed", Reply(id, 0xFFFFFFFF),
                     Fatal(std::nullopt)});
    cases.push_back({"unsent id " + std::to_string(id) + " good", Reply(id, 0), kUnknownCommand});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVerdict(Interpret(c.reply, c.value2_length), c.verdict);
  }
}

// Every prefix of every kind of reply: nothing is read outside it, a reply too short for its
// result is refused with status 27, and a longer one is judged like the whole reply.
// The shown text ends at the first zero byte, as the stored text always has; the raw one keeps
// every byte of the field, so a record can say exactly what the device sent.
TEST(InterpretReply, KeepsEveryByteOfNameAndVersionBesideTheTextShown) {
  constexpr char kSent[] = "Vexo\0\x01junk \xff";
  const std::string after_zero(kSent, sizeof kSent - 1);
  const auto name = InterpretReply(Reply(9, 0, std::string("DNAME=") + after_zero), 29);
  EXPECT_EQ(name.device_name, "Vexo");
  EXPECT_EQ(name.device_name_raw, after_zero);
  const auto version =
      InterpretReply(Reply(8, 0, std::string("PVER", 4) + '\0' + std::string("V1\0\0", 4)), 29);
  EXPECT_EQ(version.device_version, "V1");
  EXPECT_EQ(version.device_version_raw, std::string("V1\0\0", 4));
}

TEST(InterpretReply, TruncatedRepliesNeverReadOutsideThem) {
  const std::string long_text = std::string("DNAME") + '-' + std::string(40, 'x');
  for (uint32_t result : {0u, 0xFFFFFFFFu}) {
    for (uint8_t id = 0; id <= 23; ++id) {
      const Bytes full = Reply(id, result, long_text);
      const ReplyVerdict whole = Interpret(full);
      for (size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE("id " + std::to_string(id) + " length " + std::to_string(length));
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        const ReplyVerdict got = Interpret(prefix);
        if (length < 19) {
          ExpectVerdict(got, Stopped(27));
          continue;
        }
        EXPECT_EQ(StatusOf(got), StatusOf(whole));
        EXPECT_EQ(got.close, whole.close);
        EXPECT_EQ(got.go_on, whole.go_on);
        // A text is the whole reply's text, cut where the received bytes end.
        const auto expect_cut = [length](const std::optional<std::string>& got,
                                         const std::optional<std::string>& all, size_t start) {
          ASSERT_EQ(got.has_value(), all.has_value());
          if (got) {
            EXPECT_EQ(*got, all->substr(0, length > start ? length - start : 0));
          }
        };
        expect_cut(got.device_name, whole.device_name, 24 + 6);
        expect_cut(got.device_version, whole.device_version, 24 + 5);
        ASSERT_EQ(got.value2.has_value(), id == 22 && result == 0);
        if (got.value2) {
          ASSERT_EQ(got.value2->size(), kValue2Size);
          const size_t content = length > 24 ? length - 24 : 0;
          for (size_t i = 0; i < kValue2Size; ++i) {
            EXPECT_EQ((*got.value2)[i], i < content ? full[24 + i] : 0) << i;
          }
        }
      }
    }
  }
}

TEST(JudgeFrame, OddFramesAndFramesCarryingReplies) {
  struct Case {
    const char* name;
    Bytes wire;
    Expected verdict;
    uint8_t value2_length = kValue2Length;
  };
  // A link frame that carries one byte but says its packet is empty.
  Bytes no_packet = WireFrameOf({0x42}, 0);
  const Case cases[] = {
      {"illegal command", {0xC0, 0x00, 0x00, 0xC0}, NoStep(28)},
      {"lone acknowledgement", {0xC0, 0xC0}, NoStep(64)},
      {"single delimiter", {0xC0}, NoStep(64)},
      {"nothing at all", {}, NoStep(64)},
      {"accepted reply", WireFrameOf(Reply(1, 0)), kAccepted},
      {"rejected reply", WireFrameOf(Reply(1, 0, {}, 0x80)), Stopped(27)},
      {"failed request", WireFrameOf(Reply(2, 0xFFFFFFFF)), Fatal(12)},
      {"device name", WireFrameOf(Reply(9, 0, "DNAME=Q-Family 16")), Name("Q-Family 16")},
      {"value 2 of the asked length", WireFrameOf(Reply(22, 0, "ABCD")),
       Value2(Bytes{'A', 'B', 'C'}), 2},
      // Whatever cannot be unwrapped passes as an accepted reply, marked as taken leniently.
      {"undecodable frame", {0xC0, 0x01, 0x02, 0xC0}, kNoPacket},
      {"almost the illegal command", {0xC0, 0x00, 0x01, 0xC0}, kNoPacket},
      {"packet longer than the frame", WireFrameOf(Reply(1, 0xFFFFFFFF), 1000), kNoPacket},
      {"no packet", no_packet, kNoPacket},
      {"reply of command 0 in a good frame", WireFrameOf(Reply(0, 0x80000001)), kUnknownCommand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVerdict(Judge(c.wire, c.value2_length), c.verdict);
  }
}

// A reply taken leniently becomes, under strict replies, what a failure result to the request
// in flight is: the same verdict, read from the same row.
TEST(RefusalVerdict, IsWhatAFailureResultToTheRequestMeans) {
  for (const RequestRow& row : kRequestTable) {
    SCOPED_TRACE(std::string(row.name));
    const ReplyVerdict refusal = RefusalVerdict(row);
    ExpectVerdict(refusal,
                  row.refusal_tolerated ? Marked(Code(row.refused)) : Fatal(Code(row.refused)));
    // A failure result other than a particular one, as the device itself would send it.
    const auto id = static_cast<uint8_t>(row.id);
    const uint32_t result = row.particular ? row.particular->result + 1 : 0xFFFFFFFF;
    const ReplyVerdict refused = Interpret(Reply(id, result));
    EXPECT_EQ(StatusOf(refused), StatusOf(refusal));
    EXPECT_EQ(refused.close, refusal.close);
    EXPECT_EQ(refused.go_on, refusal.go_on);
  }
}

}  // namespace
}  // namespace ostrel
