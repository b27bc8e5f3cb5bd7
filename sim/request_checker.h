// Checks a reassembled request packet against the packet layout and the request table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/requests.h"

namespace ostrel {

struct RequestItem {
  uint8_t tag = 0;
  uint8_t value = 0;               // of a byte item
  std::span<const uint8_t> bytes;  // of an octets item, inside the checked packet
};

struct CheckedRequest {
  uint16_t command_id = 0;  // 0 when the packet is too short to carry one
  std::optional<RequestRow> request;
  std::vector<RequestItem> items;  // those that could be read, in order
  std::vector<std::string> violations;
};

// `bulk_flag` is the one its link frames carried. The items view into `packet`.
CheckedRequest CheckRequestPacket(std::span<const uint8_t> packet, uint16_t bulk_flag);

}  // namespace ostrel
