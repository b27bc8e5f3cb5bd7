// The workstation's hardware address: the first interface that has one, in the system's order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace ostrel {

std::optional<std::array<uint8_t, 8>> ReadFirstInterfaceAddress();

}  // namespace ostrel
