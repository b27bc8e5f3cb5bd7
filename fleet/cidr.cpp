// The addresses of an IPv4 range written as ADDR/BITS, for a scan.
#include "fleet/cidr.h"

#include <charconv>

#include "fleet/device_list.h"
#include "platform/joined_text.h"

namespace ostrel {

// Turns the text of a scan range into ascending host-order addresses, or into an error with the
// list left empty. ADDR/BITS is cut to its network by a mask and counted up from there; FIRST-LAST
// is counted from one end to the other, and a text without a dash goes on to the ADDR/BITS
// reading. Both ways work out the count in 64 bits and hold it against the limit before they
// reserve memory.
CidrResult ExpandCidr(std::string_view text, size_t limit) {
  CidrResult result;
  const size_t slash = text.find('/');
  const auto base = ParseStrictAddress(text.substr(0, slash));
  if (!base) {
    // Appended rather than joined with +: g++ 12 at -O3 takes a literal joined in front of a
    // string for an overlapping copy (-Wrestrict).
    result.error = std::string("\"").append(text).append("\" is not an IPv4 range (ADDR/BITS)");
    return result;
  }
  // Without a slash this stays 32, which makes a bare address a range of one.
  unsigned bits = 32;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    // from_chars stops at the first character that is no digit, so the end check refuses "24x";
    // the length check refuses "024", whose value alone would pass.
    if (digits.empty() || digits.size() > 2 || error != std::errc() ||
        end != digits.data() + digits.size() || bits > 32) {
      result.error = std::string("\"").append(digits).append("\" is not a prefix length (0 to 32)");
      return result;
    }
  }
  const uint64_t count = uint64_t{1} << (32 - bits);
  if (count > limit) {
    result.error = std::string(text) + " holds " + std::to_string(count) +
                   " addresses; a scan takes at most " + std::to_string(limit);
    return result;
  }
  const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  const uint32_t network = *base & mask;
  result.addresses.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    result.addresses.push_back(network + static_cast<uint32_t>(i));
  }
  return result;
}

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

CidrResult ExpandAddressRange(std::string_view text, size_t limit) {
  text = TrimBlanks(text);
  constexpr std::string_view kEnDash = "\xE2\x80\x93";
  size_t split = text.find('-');
  size_t width = 1;
  if (split == std::string_view::npos) {
    split = text.find(kEnDash);
    width = kEnDash.size();
  }
  if (split == std::string_view::npos) return ExpandCidr(text, limit);
  CidrResult result;
  const auto first = ParseStrictAddress(TrimBlanks(text.substr(0, split)));
  const auto last = ParseStrictAddress(TrimBlanks(text.substr(split + width)));
  if (!first || !last || *last < *first) {
    result.error =
        JoinText({"\"", text,
                  "\" is not an IPv4 range (ADDR/BITS, or FIRST-LAST with FIRST not after LAST)"});
    return result;
  }
  // Both ends belong to the range, so .10 to .12 gives 3. The order check above keeps the
  // subtraction from wrapping.
  const uint64_t count = uint64_t{*last} - *first + 1;
  if (count > limit) {
    result.error = std::string(text) + " holds " + std::to_string(count) +
                   " addresses; a scan takes at most " + std::to_string(limit);
    return result;
  }
  result.addresses.reserve(count);
  for (uint64_t i = 0; i < count; ++i)
    result.addresses.push_back(*first + static_cast<uint32_t>(i));
  return result;
}

}  // namespace ostrel
