// The requests the program sends, one row each: numbers, header words, the items sent, the
// statuses that stand for them and the reply field each reads. Adding a request is adding a row
// (and, to send it, a step).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "protocol/key_texts.h"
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

// How the program writes one item of a request: its kind, and its value where the row fixes
// it; an item with no fixed value is given by whoever sends the request.
enum class ItemKind : uint8_t { kByte, kOctets };

struct ItemSpec {
  ItemKind kind;
  std::optional<uint8_t> byte;
  std::optional<std::string_view> text;

  constexpr bool Given() const { return !byte && !text; }
};

constexpr ItemSpec FixedByte(uint8_t value) { return {ItemKind::kByte, value, std::nullopt}; }
constexpr ItemSpec FixedText(std::string_view text) {
  return {ItemKind::kOctets, std::nullopt, text};
}
inline constexpr ItemSpec kGivenByte{ItemKind::kByte, std::nullopt, std::nullopt};
inline constexpr ItemSpec kGivenOctets{ItemKind::kOctets, std::nullopt, std::nullopt};

inline constexpr size_t kMaxRequestItems = 3;

struct RequestItems {
  std::array<ItemSpec, kMaxRequestItems> specs{};
  uint16_t count = 0;

  constexpr RequestItems() = default;
  constexpr RequestItems(std::initializer_list<ItemSpec> items)
      : count(static_cast<uint16_t>(items.size())) {
    size_t i = 0;
    for (const ItemSpec& item : items) specs[i++] = item;
  }
  constexpr std::span<const ItemSpec> View() const { return std::span(specs).first(count); }
};

struct RequestRow {
  RequestId id;
  std::string_view name;
  uint16_t operation;
  uint16_t group;
  uint16_t index;
  // What the program sends; item_count on the wire is their number.
  RequestItems items;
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

// The pathway requests: open (1) or close (0), then two empty octets items.
constexpr RequestItems PathwayItems(uint8_t open) {
  return {FixedByte(open), FixedText(""), FixedText("")};
}

inline constexpr std::array<RequestRow, 9> kRequestTable{{
    {RequestId::REQ_OPEN_PATHWAY, "REQ_OPEN_PATHWAY", 0x8000, 0, 0, PathwayItems(1), 0,
     Status::kOpenPathwayNotSent, Status::kOpenPathwayFailed, std::nullopt, false,
     ReplyField::kNone},
    {RequestId::REQ_ACQUIRE_CONTROL,
     "REQ_ACQUIRE_CONTROL",
     0x8000,
     0,
     2,
     {FixedByte(1)},
     0,
     Status::kAcquireControlNotSent,
     Status::kAcquireControlFailed,
     std::nullopt,
     false,
     ReplyField::kNone},
    {RequestId::REQ_RELEASE_CONTROL,
     "REQ_RELEASE_CONTROL",
     0x8000,
     0,
     2,
     {FixedByte(0)},
     0,
     Status::kReleaseControlNotSent,
     Status::kReleaseControlFailed,
     std::nullopt,
     false,
     ReplyField::kNone},
    // The mode to change over to.
    {RequestId::REQ_UPDATE_CHANGEOVER,
     "REQ_UPDATE_CHANGEOVER",
     0x8000,
     0,
     3,
     {kGivenByte},
     0,
     Status::kChangeoverNotSent,
     Status::kChangeoverFailed,
     ParticularRefusal{kNotInUpdateModeResult, Status::kNotInUpdateMode},
     false,
     ReplyField::kNone},
    // The part command text, then the image bytes.
    {RequestId::REQ_WRITE_FIRMWARE,
     "REQ_WRITE_FIRMWARE",
     0x8000,
     2,
     1,
     {kGivenOctets, kGivenOctets},
     1,
     Status::kWriteFirmwareNotSent,
     Status::kWriteFirmwareFailed,
     ParticularRefusal{kFirmwareMismatchResult, Status::kFirmwareMismatch},
     false,
     ReplyField::kNone},
    // The version key of the part.
    {RequestId::REQ_GET_VERSION,
     "REQ_GET_VERSION",
     0x8010,
     241,
     0,
     {kGivenOctets},
     0,
     Status::kGetVersionNotSent,
     Status::kGetVersionFailed,
     std::nullopt,
     false,
     ReplyField::kVersion},
    {RequestId::REQ_GET_DEVICE_NAME,
     "REQ_GET_DEVICE_NAME",
     0x8010,
     241,
     0,
     {FixedText(kDeviceNameKey)},
     0,
     Status::kGetDeviceNameNotSent,
     Status::kGetDeviceNameFailed,
     std::nullopt,
     false,
     ReplyField::kDeviceName},
    {RequestId::REQ_CLOSE_PATHWAY, "REQ_CLOSE_PATHWAY", 0x0000, 0, 0, PathwayItems(0), 0,
     Status::kClosePathwayNotSent, Status::kClosePathwayFailed, std::nullopt, false,
     ReplyField::kNone},
    {RequestId::REQ_READ_VALUE2,
     "REQ_READ_VALUE2",
     0x8010,
     255,
     2,
     {},
     0,
     Status::kReadValue2NotSent,
     Status::kReadValue2Failed,
     std::nullopt,
     true,
     ReplyField::kValue2},
}};

// Rows in the order of their ids, each id once: the last row's is the highest.
static_assert(std::ranges::adjacent_find(kRequestTable, std::ranges::greater_equal{},
                                         &RequestRow::id) == kRequestTable.end());
// Fixed values fit their items' kinds; a row never has more items than it can hold.
static_assert(std::ranges::all_of(kRequestTable, [](const RequestRow& r) {
  if (r.items.count > kMaxRequestItems) return false;
  return std::ranges::all_of(r.items.View(), [](const ItemSpec& item) {
    return !(item.byte && item.text) && (!item.byte || item.kind == ItemKind::kByte) &&
           (!item.text || item.kind == ItemKind::kOctets);
  });
}));
// Every status stands for one outcome of one request, so a reported status names both.
static_assert([] {
  std::array<Status, 3 * kRequestTable.size()> statuses{};
  size_t n = 0;
  for (const RequestRow& r : kRequestTable) {
    statuses[n++] = r.not_sent;
    statuses[n++] = r.refused;
    if (r.particular) statuses[n++] = r.particular->status;
  }
  std::ranges::sort(statuses.begin(), statuses.begin() + n);
  return std::adjacent_find(statuses.begin(), statuses.begin() + n) == statuses.begin() + n;
}());
// A tolerated refusal goes on whatever the result; a particular one would be dead.
static_assert(std::ranges::none_of(kRequestTable, [](const RequestRow& r) {
  return r.refusal_tolerated && r.particular;
}));

// Replies with a higher command_id answer no request of this program's.
inline constexpr uint16_t kHighestRequestId = static_cast<uint16_t>(kRequestTable.back().id);

// Whether the sender gives the value of some item of the row.
constexpr bool HasGivenItems(const RequestRow& row) {
  return std::ranges::any_of(row.items.View(), &ItemSpec::Given);
}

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
