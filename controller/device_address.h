// Addresses, ports and hardware addresses as an operator writes them, read strictly: a text
// that does not say exactly one device is refused rather than turned into another host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel {

// Four decimal numbers of 0 to 255 joined by '.', in host order. Blanks around the whole text
// and leading zeros in a part are taken, as the settings file has always been read; signs,
// missing or extra parts, and anything after the digits are not.
std::optional<uint32_t> ParseStrictAddress(std::string_view text);
// A decimal TCP port of 1 to 65535, blanks around it taken.
std::optional<uint16_t> ParseStrictPort(std::string_view text);
// Six hexadecimal pairs joined by '-' or ':'; bytes 6 and 7 are 0.
std::optional<std::array<uint8_t, 8>> ParseStrictHardwareAddress(std::string_view text);
// Why no device can be reached at this address (the unspecified address, the broadcast
// address, a multicast group), worded to follow the address; empty when one can.
std::string_view WhyNoDeviceAt(uint32_t address);

}  // namespace ostrel
