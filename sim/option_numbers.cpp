// Numbers as the simulator's command line takes them.
#include "sim/option_numbers.h"

#include <charconv>
#include <limits>

namespace ostrel {

// Strips a minus sign, then a 0x prefix, and has the remaining digits read as an unsigned
// magnitude before the sign is put back: "-0x10" gives -16. The ranged overload adds bounds, both
// inclusive, to this result.
std::optional<int64_t> ParseOptionNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 16) {
    return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Checking the magnitude before the sign is applied keeps the negation from overflowing; it also
  // refuses the lowest int64_t, -0x8000000000000000.
  if (error != std::errc() || end != text.data() + text.size() ||
      value > uint64_t{std::numeric_limits<int64_t>::max()}) {
    return std::nullopt;
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

std::optional<int64_t> ParseOptionNumber(std::string_view text, int64_t low, int64_t high) {
  const auto value = ParseOptionNumber(text);
  if (!value || *value < low || *value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace ostrel
