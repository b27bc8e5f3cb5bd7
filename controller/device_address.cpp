// Addresses, ports and hardware addresses as an operator writes them, read strictly.
#include "controller/device_address.h"

#include <charconv>

namespace ostrel {
namespace {

// Turns operator text into numbers, or into nullopt when any character is out of place. Addresses
// and ports lose their outer blanks here and then share one decimal reader; a hardware address is
// not trimmed, so a blank around it is refused. A well-formed address may still name no device,
// which is a separate question put to WhyNoDeviceAt.
std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Decimal digits only, leading zeros taken, up to max.
std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max) {
  // "007" leaves "7"; "000" leaves nothing, which still counts as zero.
  const size_t first_digit = std::min(text.find_first_not_of('0'), text.size());
  const std::string_view digits = text.substr(first_digit);
  // Five digits reach 99999 at most, so the value cannot overflow before it is compared with max.
  if (text.empty() || digits.size() > 5) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports an error on empty digits; here that means all zeros, and value stays 0.
  if (error != std::errc() && !digits.empty()) return std::nullopt;
  if (end != digits.data() + digits.size() || value > max) return std::nullopt;
  return value;
}

std::optional<uint8_t> ParseHexPair(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  uint8_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + 2, value, 16);
  if (error != std::errc() || end != text.data() + 2) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint32_t> ParseStrictAddress(std::string_view text) {
  text = TrimBlanks(text);
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    // The fourth part takes all the rest, so "1.2.3.4.5" fails on "4.5".
    const size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto value = ParseDecimal(text.substr(0, dot), 255);
    if (!value) return std::nullopt;
    address = (address << 8) | *value;
    text.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return address;
}

std::optional<uint16_t> ParseStrictPort(std::string_view text) {
  const auto port = ParseDecimal(TrimBlanks(text), 65535);
  if (!port || *port == 0) return std::nullopt;
  return static_cast<uint16_t>(*port);
}

std::optional<std::array<uint8_t, 8>> ParseStrictHardwareAddress(std::string_view text) {
  constexpr size_t kGroups = 6;
  // Exactly 17 characters, which also keeps every index below in range.
  if (text.size() != kGroups * 3 - 1) return std::nullopt;
  const char separator = text[2];
  if (separator != '-' && separator != ':') return std::nullopt;
  // Six bytes are filled; the last two stay zero.
  std::array<uint8_t, 8> address{};
  for (size_t i = 0; i < kGroups; ++i) {
    if (i > 0 && text[i * 3 - 1] != separator) return std::nullopt;
    const auto value = ParseHexPair(text.substr(i * 3, 2));
    if (!value) return std::nullopt;
    address[i] = *value;
  }
  return address;
}

std::string_view WhyNoDeviceAt(uint32_t address) {
  if (address == 0) return "is the unspecified address, which reaches this machine, not a device";
  if (address == 0xFFFFFFFFu) return "is the broadcast address, not a device";
  // A top half-byte of 0xE covers 224 to 239 in the first part.
  if ((address >> 28) == 0xE) return "is a multicast address (224.0.0.0/4), not a device";
  return {};
}

}  // namespace ostrel
