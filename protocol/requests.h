// The requests the program sends: their numbers and header words, as one table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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

struct RequestHeader {
  RequestId id;
  std::string_view name;
  uint16_t operation;
  uint16_t group;
  uint16_t index;
  uint16_t item_count;
  uint16_t bulk_flag;
};

inline constexpr std::array<RequestHeader, 9> kRequestTable{{
    {RequestId::REQ_OPEN_PATHWAY, "REQ_OPEN_PATHWAY", 0x8000, 0, 0, 3, 0},
    {RequestId::REQ_ACQUIRE_CONTROL, "REQ_ACQUIRE_CONTROL", 0x8000, 0, 2, 1, 0},
    {RequestId::REQ_RELEASE_CONTROL, "REQ_RELEASE_CONTROL", 0x8000, 0, 2, 1, 0},
    {RequestId::REQ_UPDATE_CHANGEOVER, "REQ_UPDATE_CHANGEOVER", 0x8000, 0, 3, 1, 0},
    {RequestId::REQ_WRITE_FIRMWARE, "REQ_WRITE_FIRMWARE", 0x8000, 2, 1, 2, 1},
    {RequestId::REQ_GET_VERSION, "REQ_GET_VERSION", 0x8010, 241, 0, 1, 0},
    {RequestId::REQ_GET_DEVICE_NAME, "REQ_GET_DEVICE_NAME", 0x8010, 241, 0, 1, 0},
    {RequestId::REQ_CLOSE_PATHWAY, "REQ_CLOSE_PATHWAY", 0x0000, 0, 0, 3, 0},
    {RequestId::REQ_READ_VALUE2, "REQ_READ_VALUE2", 0x8010, 255, 2, 0, 0},
}};

constexpr std::optional<RequestHeader> FindRequest(uint16_t command_id) {
  for (const auto& r : kRequestTable) {
    if (static_cast<uint16_t>(r.id) == command_id) return r;
  }
  return std::nullopt;
}

constexpr const RequestHeader& HeaderOf(RequestId id) {
  for (const auto& r : kRequestTable) {
    if (r.id == id) return r;
  }
  return kRequestTable[0];  // unreachable: every RequestId is in the table
}

}  // namespace ostrel
