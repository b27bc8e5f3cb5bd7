// Addresses, ports and hardware addresses written as text, read strictly: a text that does not
// say exactly one host is refused rather than turned into another. Every program reads them
// here; each kind of text keeps the spelling it has always been read in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

enum class AddressSpelling {
  // What an operator writes: the settings file, device lists, --device and the windows' fields.
  // Blanks around the text and leading zeros in a number are taken, as the settings file has
  // always been read; a port is decimal, 1 to 65535; a hardware address is six hex pairs
  // joined by one separator, '-' or ':'.
  kOperator,
  // The simulator's command line. An address is read as the system's own reader reads it (no
  // blanks, no leading zeros, so the text given is the text shown); a port of 0 lets the system
  // choose and may be written in 0x hexadecimal like the simulator's other numbers; a hardware
  // address has groups of one or two hex digits, each joined by '-' or ':'.
  kSimulator,
};

// Four decimal numbers of 0 to 255 joined by '.', in host order; signs, missing or extra
// parts, and anything after the digits are refused.
std::optional<uint32_t> ParseStrictAddress(std::string_view text,
                                           AddressSpelling spelling = AddressSpelling::kOperator);
// A TCP port.
std::optional<uint16_t> ParseStrictPort(std::string_view text,
                                        AddressSpelling spelling = AddressSpelling::kOperator);
// Six hexadecimal groups; bytes 6 and 7 are 0.
std::optional<std::array<uint8_t, 8>> ParseStrictHardwareAddress(
    std::string_view text, AddressSpelling spelling = AddressSpelling::kOperator);

// "ADDR:PORT" or "ADDR" cut at the first ':', the parts not yet read.
struct AddressPortText {
  std::string_view address;
  std::optional<std::string_view> port;
};
AddressPortText SplitAddressPort(std::string_view text);

// Why no device can be reached at this address (the unspecified address, the broadcast
// address, a multicast group), worded to follow the address; empty when one can.
std::string_view WhyNoDeviceAt(uint32_t address);
// The address in host order as four decimal numbers, the way every output shows it.
std::string DottedAddress(uint32_t address);

}  // namespace ostrel
