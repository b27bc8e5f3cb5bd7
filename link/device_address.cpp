// Addresses, ports and hardware addresses written as text, read strictly.
#include "link/device_address.h"

#include <algorithm>
#include <charconv>

namespace ostrel {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  // Text of nothing but blanks becomes empty, which the number parsers then refuse.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Decimal digits only, leading zeros taken, up to max.
std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max) {
  // For "000" no other character is found, so the minimum gives 3 and the digits are empty; "0080"
  // leaves "80".
  const size_t first_digit = std::min(text.find_first_not_of('0'), text.size());
  const std::string_view digits = text.substr(first_digit);
  // Five digits reach at most 99999, so the value cannot overflow, while any number of leading
  // zeros is still allowed. Empty text is refused here, before it could pass for zero.
  if (text.empty() || digits.size() > 5) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports an error on an empty range, which at this point means the text was all
  // zeros; that is accepted as 0.
  if (error != std::errc() && !digits.empty()) return std::nullopt;
  // Stopping before the end means a foreign character, as in "80a".
  if (end != digits.data() + digits.size() || value > max) return std::nullopt;
  return value;
}

// One part of an address: "0" is the only number that may start with a zero when leading
// zeros are refused.
std::optional<uint32_t> ParseAddressPart(std::string_view text, AddressSpelling spelling) {
  // The simulator spelling refuses "010"; the operator spelling reads it as decimal 10, not as
  // octal.
  if (spelling == AddressSpelling::kSimulator && text.size() > 1 && text.front() == '0') {
    return std::nullopt;
  }
  return ParseDecimal(text, 255);
}

// Decimal, or hexadecimal after 0x; 0 to 65535.
std::optional<uint16_t> ParseAnyPort(std::string_view text) {
  int base = 10;
  // A bare "0x" is too short for this branch, so it is read as decimal, stops at the "x" and is
  // refused below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

std::optional<uint8_t> ParseHexGroup(std::string_view text, size_t min_digits) {
  // At most two hexadecimal digits means the value fits a byte, and a minimum of at least one
  // keeps empty groups out.
  if (text.size() < min_digits || text.size() > 2) return std::nullopt;
  uint8_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

constexpr size_t kHardwareGroups = 6;

// Exactly six pairs, the separator after the first used throughout.
std::optional<std::array<uint8_t, 8>> ParsePairs(std::string_view text) {
  // Six pairs and five separators make 17 characters; the fixed positions read below rely on this
  // length.
  if (text.size() != kHardwareGroups * 3 - 1) return std::nullopt;
  const char separator = text[2];
  if (separator != '-' && separator != ':') return std::nullopt;
  std::array<uint8_t, 8> address{};
  for (size_t i = 0; i < kHardwareGroups; ++i) {
    // The separator before group i sits at i * 3 - 1: position 5 for group 2, between the pairs at
    // 3 and 6.
    if (i > 0 && text[i * 3 - 1] != separator) return std::nullopt;
    const auto value = ParseHexGroup(text.substr(i * 3, 2), 2);
    if (!value) return std::nullopt;
    // Only the first six of the eight bytes are filled; the last two stay zero.
    address[i] = *value;
  }
  return address;
}

// Six groups of one or two digits, each separator '-' or ':'.
std::optional<std::array<uint8_t, 8>> ParseGroups(std::string_view text) {
  std::array<uint8_t, 8> address{};
  for (size_t i = 0; i < kHardwareGroups; ++i) {
    const size_t end = text.find_first_of("-:");
    // A separator must be absent for the last group and present for the others, so both a fifth
    // group that ends the text and a seventh group are refused.
    if ((end == std::string_view::npos) != (i + 1 == kHardwareGroups)) return std::nullopt;
    const auto value = ParseHexGroup(text.substr(0, end), 1);
    if (!value) return std::nullopt;
    address[i] = *value;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return address;
}

}  // namespace

std::optional<uint32_t> ParseStrictAddress(std::string_view text, AddressSpelling spelling) {
  if (spelling == AddressSpelling::kOperator) text = TrimBlanks(text);
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    // The last part takes all the text left, so for "1.2.3.4.5" it is "4.5", which the decimal
    // parser refuses at the dot.
    const size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto value = ParseAddressPart(text.substr(0, dot), spelling);
    if (!value) return std::nullopt;
    address = (address << 8) | *value;
    text.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return address;
}

std::optional<uint16_t> ParseStrictPort(std::string_view text, AddressSpelling spelling) {
  // The simulator's port is not trimmed, may be hexadecimal and may be 0; the operator's is
  // decimal and starts at 1.
  if (spelling == AddressSpelling::kSimulator) return ParseAnyPort(text);
  const auto port = ParseDecimal(TrimBlanks(text), 65535);
  if (!port || *port == 0) return std::nullopt;
  return static_cast<uint16_t>(*port);
}

std::optional<std::array<uint8_t, 8>> ParseStrictHardwareAddress(std::string_view text,
                                                                 AddressSpelling spelling) {
  return spelling == AddressSpelling::kOperator ? ParsePairs(text) : ParseGroups(text);
}

AddressPortText SplitAddressPort(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

// An empty result means there is no objection to the address.
std::string_view WhyNoDeviceAt(uint32_t address) {
  if (address == 0) return "is the unspecified address, which reaches this machine, not a device";
  if (address == 0xFFFFFFFFu) return "is the broadcast address, not a device";
  // The top four bits are 1110 for first parts 224 to 239; 239 is 0xEF, for example.
  if ((address >> 28) == 0xE) return "is a multicast address (224.0.0.0/4), not a device";
  return {};
}

// Highest byte first, the reverse of ParseStrictAddress.
std::string DottedAddress(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace ostrel
