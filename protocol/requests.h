// The requests the program sends, one row each: numbers, header words, the statuses that stand
// for them and the reply field each reads. Adding a request is adding a row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/status_codes.h"

namespace ostrel {

enum class RequestId : uint16_t {
  REQ_OPEN_PATHWAY = 1,
  REQ_ACQUIRE_CONTROL = 2,
  REQ_RELEASE_CONTROL = 4,
  REQ_UPDATE_CHANGEOVER = 5,
  REQ_WRITE_FIRMWARE = 6,
  REQ_GET_VERSION = 8,
  REQ_GET_DEVICE_NAME = 9,
  REQ_CLOSE_PATHWAY = 13,
  REQ_READ_VALUE2 = 22,
};

// What a well-answered reply tells about the device, in its second item.
enum class ReplyField { kNone, kDeviceName, kVersion, kValue2 };

// A failure result with a status of its own instead of the request's usual refusal.
struct ParticularRefusal {
  uint32_t result;
  Status status;
};

struct RequestRow {
  RequestId id;
  std::string_view name;
  uint16_t operation;
  uint16_t group;
  uint16_t index;
  uint16_t item_count;
  uint16_t bulk_flag;
  // Reported when the request does not go out, or its answer does not come in time.
  Status not_sent;
  // Reported when the device answers with a failure result.
  Status refused;
  std::optional<ParticularRefusal> particular;
  // A refusal that is only marked: the sequence goes on without what the reply would have said.
  bool refusal_tolerated;
  ReplyField reads;
};

inline constexpr uint32_t kNotInUpdateModeResult = 0x800000FF;
inline constexpr uint32_t kFirmwareMismatchResult = 0x8000020A;

inline constexpr std::array<RequestRow, 9> kRequestTable{{
    {RequestId::REQ_OPEN_PATHWAY, "REQ_OPEN_PATHWAY", 0x8000, 0, 0, 3, 0,
     Status::kOpenPathwayNotSent, Status::kOpenPathwayFailed, std::nullopt, false,
     ReplyField::kNone},
    {RequestId::REQ_ACQUIRE_CONTROL, "REQ_ACQUIRE_CONTROL", 0x8000, 0, 2, 1, 0,
     Status::kAcquireControlNotSent, Status::kAcquireControlFailed, std::nullopt, false,
     ReplyField::kNone},
    {RequestId::REQ_RELEASE_CONTROL, "REQ_RELEASE_CONTROL", 0x8000, 0, 2, 1, 0,
     Status::kReleaseControlNotSent, Status::kReleaseControlFailed, std::nullopt, false,
     ReplyField::kNone},
    {RequestId::REQ_UPDATE_CHANGEOVER, "REQ_UPDATE_CHANGEOVER", 0x8000, 0, 3, 1, 0,
     Status::kChangeoverNotSent, Status::kChangeoverFailed,
     ParticularRefusal{kNotInUpdateModeResult, Status::kNotInUpdateMode}, false, ReplyField::kNone},
    {RequestId::REQ_WRITE_FIRMWARE, "REQ_WRITE_FIRMWARE", 0x8000, 2, 1, 2, 1,
     Status::kWriteFirmwareNotSent, Status::kWriteFirmwareFailed,
     ParticularRefusal{kFirmwareMismatchResult, Status::kFirmwareMismatch}, false,
     ReplyField::kNone},
    {RequestId::REQ_GET_VERSION, "REQ_GET_VERSION", 0x8010, 241, 0, 1, 0,
     Status::kGetVersionNotSent, Status::kGetVersionFailed, std::nullopt, false,
     ReplyField::kVersion},
    {RequestId::REQ_GET_DEVICE_NAME, "REQ_GET_DEVICE_NAME", 0x8010, 241, 0, 1, 0,
     Status::kGetDeviceNameNotSent, Status::kGetDeviceNameFailed, std::nullopt, false,
     ReplyField::kDeviceName},
    {RequestId::REQ_CLOSE_PATHWAY, "REQ_CLOSE_PATHWAY", 0x0000, 0, 0, 3, 0,
     Status::kClosePathwayNotSent, Status::kClosePathwayFailed, std::nullopt, false,
     ReplyField::kNone},
    {RequestId::REQ_READ_VALUE2, "REQ_READ_VALUE2", 0x8010, 255, 2, 0, 0,
     Status::kReadValue2NotSent, Status::kReadValue2Failed, std::nullopt, true,
     ReplyField::kValue2},
}};

constexpr std::optional<RequestRow> FindRequest(uint16_t command_id) {
  for (const auto& r : kRequestTable) {
    if (static_cast<uint16_t>(r.id) == command_id) return r;
  }
  return std::nullopt;
}

constexpr const RequestRow& RowOf(RequestId id) {
  for (const auto& r : kRequestTable) {
    if (r.id == id) return r;
  }
  return kRequestTable[0];  // unreachable: every RequestId is in the table
}

// Whether a reported status lets the operation it belongs to go on: only a tolerated refusal.
constexpr bool LetsOperationGoOn(Status status) {
  for (const auto& r : kRequestTable) {
    if (r.refusal_tolerated && r.refused == status) return true;
  }
  return false;
}

}  // namespace ostrel
