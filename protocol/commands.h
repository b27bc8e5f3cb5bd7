// The request packets the program sends, built from their rows; nullopt when one cannot be built.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/packet.h"
#include "protocol/requests.h"

namespace ostrel {

using Packet = std::optional<std::vector<uint8_t>>;

// What the sender gives for an item its row leaves open: a byte item's value, or an octets
// item's content as text or as bytes.
using ItemValue = std::variant<uint8_t, std::string_view, std::span<const uint8_t>>;

// The row's items in order, each open one taken from `given` in turn; nullopt when `given`
// does not fill the open items exactly, kind for kind.
Packet BuildRequest(RequestId id, std::span<const ItemValue> given = {});
inline Packet BuildRequest(RequestId id, std::initializer_list<ItemValue> given) {
  return BuildRequest(id, std::span(given.begin(), given.size()));
}
// REQ_WRITE_FIRMWARE with its last item, the image, left where it lies; `image_sum` is its
// 8-bit sum, so that one image serves every device it goes to.
std::optional<RequestPacket> BuildWriteFirmwareRequest(std::string_view part_command,
                                                       std::span<const uint8_t> image,
                                                       uint8_t image_sum);

}  // namespace ostrel
