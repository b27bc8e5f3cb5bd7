// Judges one reply packet by its command_id and result; true lets the sequence go on.
#include "protocol/reply_interpreter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "protocol/byte_order.h"
#include "protocol/key_texts.h"
#include "protocol/packet.h"
#include "protocol/requests.h"
#include "protocol/transaction.h"

namespace ostrel {
namespace {

// Positions in the reply packet; nothing else of it is read.
constexpr size_t kIdAt = 1;
constexpr size_t kFirstTagAt = 14;
constexpr size_t kResultAt = 15;
constexpr size_t kSecondLengthAt = 20;
constexpr size_t kSecondContentAt = 24;

constexpr uint8_t kHighestRequestId = 22;
constexpr uint32_t kNotInUpdateMode = 0x800000FF;
constexpr uint32_t kFirmwareMismatch = 0x8000020A;

// The version key that was sent is not looked at: every version key has the length of "PVER".
constexpr size_t kVersionKeyLength = kProgramVersionKey.size();

void Report(TransactionContext& ctx, Status status) { ReportStatus(ctx, Code(status)); }

// A fatal answer gives the connection up: the close order goes out before the status.
bool Fail(TransactionContext& ctx, Status status) {
  PostCloseOrder(ctx);
  Report(ctx, status);
  return false;
}

// The second item holds key, separator and value; key and separator are skipped by length.
// Whatever the length claims, only received bytes are taken, and the text ends at its first
// zero byte as the stored text always has.
std::string SecondItemText(std::span<const uint8_t> reply, size_t key_length) {
  if (reply.size() < kSecondContentAt) {
    return {};
  }
  const uint32_t length = ReadU32Be(reply.subspan<kSecondLengthAt, 4>());
  if (length <= key_length + 1) {
    return {};
  }
  const size_t start = kSecondContentAt + key_length + 1;
  if (reply.size() <= start) {
    return {};
  }
  const auto value =
      reply.subspan(start, std::min<size_t>(length - key_length - 1, reply.size() - start));
  const auto end = std::ranges::find(value, uint8_t{0});
  return std::string(value.begin(), end);
}

// The lent buffer is filled whatever the length says; content the reply lacks reads as zero.
void CopyValue2(EngineState& state, std::span<const uint8_t> reply) {
  if (state.value2_buffer == nullptr) {
    return;
  }
  const size_t size = size_t{state.value2_length} + 1;
  const size_t available = reply.size() > kSecondContentAt ? reply.size() - kSecondContentAt : 0;
  const size_t copied = std::min(size, available);
  std::memset(state.value2_buffer, 0, size);
  if (copied > 0) {
    std::memcpy(state.value2_buffer, reply.data() + kSecondContentAt, copied);
  }
}

}  // namespace

bool InterpretReply(TransactionContext& ctx, std::span<const uint8_t> reply) {
  if (reply.size() <= kFirstTagAt || reply[kFirstTagAt] != kIntegerItemTag) {
    Report(ctx, Status::kNotIntegerItem);
    return false;
  }
  // An integer item cut off before its four value bytes holds no result to judge; it is no
  // more usable than an item of another kind.
  if (reply.size() < kResultAt + 4) {
    Report(ctx, Status::kNotIntegerItem);
    return false;
  }
  const uint32_t result = ReadU32Be(reply.subspan<kResultAt, 4>());
  const bool failed = (result & 0x80000000u) != 0;
  const uint8_t id = reply[kIdAt];
  if (id == 0 || id > kHighestRequestId) {
    return true;
  }

  switch (static_cast<RequestId>(id)) {
    case RequestId::REQ_OPEN_PATHWAY:
      return failed ? Fail(ctx, Status::kOpenPathwayFailed) : true;
    case RequestId::REQ_ACQUIRE_CONTROL:
      return failed ? Fail(ctx, Status::kAcquireControlFailed) : true;
    case RequestId::REQ_RELEASE_CONTROL:
      return failed ? Fail(ctx, Status::kReleaseControlFailed) : true;
    case RequestId::REQ_UPDATE_CHANGEOVER:
      if (failed) {
        return Fail(
            ctx, result == kNotInUpdateMode ? Status::kNotInUpdateMode : Status::kChangeoverFailed);
      }
      return true;
    case RequestId::REQ_WRITE_FIRMWARE:
      if (failed) {
        return Fail(ctx, result == kFirmwareMismatch ? Status::kFirmwareMismatch
                                                     : Status::kWriteFirmwareFailed);
      }
      return true;
    case RequestId::REQ_GET_VERSION:
      if (failed) {
        return Fail(ctx, Status::kGetVersionFailed);
      }
      ctx.state.device_version = SecondItemText(reply, kVersionKeyLength);
      return true;
    case RequestId::REQ_GET_DEVICE_NAME:
      if (failed) {
        return Fail(ctx, Status::kGetDeviceNameFailed);
      }
      ctx.state.device_name = SecondItemText(reply, kDeviceNameKey.size());
      return true;
    case RequestId::REQ_CLOSE_PATHWAY:
      return failed ? Fail(ctx, Status::kClosePathwayFailed) : true;
    case RequestId::REQ_READ_VALUE2:
      // The one tolerated failure: it is marked, and the sequence goes on.
      if (failed) {
        Report(ctx, Status::kReadValue2Failed);
      } else {
        CopyValue2(ctx.state, reply);
      }
      return true;
  }
  // Ids of requests this program never sends come only from a device answering out of turn;
  // a failure there is as fatal as anywhere else, only without a status of its own.
  if (failed) {
    PostCloseOrder(ctx);
    return false;
  }
  return true;
}

}  // namespace ostrel
