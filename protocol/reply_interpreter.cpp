// Judges one received frame or reply packet; the verdict says what the engine is to do.
#include "protocol/reply_interpreter.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "link/slip.h"
#include "protocol/byte_order.h"
#include "protocol/key_texts.h"
#include "protocol/link_frame.h"
#include "protocol/packet.h"
#include "protocol/requests.h"

namespace ostrel {
namespace {

// Positions in the reply packet; nothing else of it is read.
constexpr size_t kIdAt = 1;
constexpr size_t kFirstTagAt = 14;
constexpr size_t kResultAt = 15;
constexpr size_t kSecondLengthAt = 20;
constexpr size_t kSecondContentAt = 24;

constexpr std::array<uint8_t, 4> kIllegalCommandFrame{kSlipEnd, 0x00, 0x00, kSlipEnd};
constexpr size_t kAcknowledgementSize = 2;

// The version key that was sent is not looked at: every version key has the length of "PVER".
constexpr size_t kVersionKeyLength = kProgramVersionKey.size();

ReplyVerdict Verdict(std::optional<Status> status, bool close, bool go_on, bool run_step = true) {
  ReplyVerdict verdict;
  verdict.status = status;
  verdict.close = close;
  verdict.go_on = go_on;
  verdict.run_step = run_step;
  return verdict;
}

ReplyVerdict Stop(Status status) { return Verdict(status, false, false); }

// A fatal answer gives the connection up: the close goes before the status.
ReplyVerdict Fail(Status status) { return Verdict(status, true, false); }

// The second item holds key, separator and value; key and separator are skipped by length.
// Whatever the length claims, only received bytes are taken.
std::string SecondItemBytes(std::span<const uint8_t> reply, size_t key_length) {
  if (reply.size() < kSecondContentAt) return {};
  const uint32_t length = ReadU32Be(reply.subspan<kSecondLengthAt, 4>());
  if (length <= key_length + 1) return {};
  const size_t start = kSecondContentAt + key_length + 1;
  if (reply.size() <= start) return {};
  const auto value =
      reply.subspan(start, std::min<size_t>(length - key_length - 1, reply.size() - start));
  return std::string(value.begin(), value.end());
}

// The text ends at its first zero byte, as the stored text always has.
std::string UpToZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// Filled whatever the length says; content the reply lacks reads as zero.
std::vector<uint8_t> Value2(std::span<const uint8_t> reply, uint8_t value2_length) {
  std::vector<uint8_t> value(size_t{value2_length} + 1, 0);
  if (reply.size() > kSecondContentAt) {
    const auto content = reply.subspan(kSecondContentAt);
    std::copy_n(content.begin(), std::min(value.size(), content.size()), value.begin());
  }
  return value;
}

ReplyVerdict Lenient(LenientReason reason, uint8_t command_id) {
  ReplyVerdict verdict;
  verdict.lenient = reason;
  verdict.command_id = command_id;
  return verdict;
}

}  // namespace

ReplyVerdict RefusalVerdict(const RequestRow& row) {
  if (row.refusal_tolerated) return Verdict(row.refused, false, true);
  return Fail(row.refused);
}

ReplyVerdict InterpretReply(std::span<const uint8_t> reply, uint8_t value2_length) {
  // An integer item cut off before its four value bytes holds no result to judge; it is no
  // more usable than an item of another kind.
  if (reply.size() <= kFirstTagAt || reply[kFirstTagAt] != kIntegerItemTag ||
      reply.size() < kResultAt + 4) {
    return Stop(Status::kNotIntegerItem);
  }
  const uint32_t result = ReadU32Be(reply.subspan<kResultAt, 4>());
  const bool failed = (result & 0x80000000u) != 0;
  const uint8_t id = reply[kIdAt];
  if (id == 0 || id > kHighestRequestId) return Lenient(LenientReason::kUnknownCommand, id);

  const auto row = FindRequest(id);
  if (!row) {
    // Ids of requests this program never sends come only from a device answering out of
    // turn; a failure there is as fatal as anywhere else, only without a status of its own.
    if (failed) return Verdict(std::nullopt, true, false);
    return Lenient(LenientReason::kUnknownCommand, id);
  }
  if (failed) {
    if (row->particular && row->particular->result == result && !row->refusal_tolerated) {
      return Fail(row->particular->status);
    }
    return RefusalVerdict(*row);
  }
  ReplyVerdict verdict;
  switch (row->reads) {
    case ReplyField::kNone:
      break;
    case ReplyField::kDeviceName:
      verdict.device_name_raw = SecondItemBytes(reply, kDeviceNameKey.size());
      verdict.device_name = UpToZero(*verdict.device_name_raw);
      break;
    case ReplyField::kVersion:
      verdict.device_version_raw = SecondItemBytes(reply, kVersionKeyLength);
      verdict.device_version = UpToZero(*verdict.device_version_raw);
      break;
    case ReplyField::kValue2:
      verdict.value2 = Value2(reply, value2_length);
      break;
  }
  return verdict;
}

bool IsAcknowledgement(std::span<const uint8_t> wire_frame) {
  return wire_frame.size() <= kAcknowledgementSize;
}

ReplyVerdict JudgeFrame(std::span<const uint8_t> wire_frame, uint8_t value2_length) {
  if (std::ranges::equal(wire_frame, kIllegalCommandFrame)) {
    return Verdict(Status::kIllegalCommand, false, true, false);
  }
  // An acknowledgement carries nothing to judge; outside a multi-frame request it answers no
  // request, so the sequence does not move on.
  if (IsAcknowledgement(wire_frame)) {
    return Verdict(Status::kNoFrameQueued, false, true, false);
  }
  const auto reply = UnwrapFrame(wire_frame);
  if (!reply || reply->empty()) return Lenient(LenientReason::kNoPacket, 0);
  return InterpretReply(*reply, value2_length);
}

}  // namespace ostrel
