// Numbers as the simulator's command line takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrel {

// Decimal or 0x hexadecimal, with an optional minus sign; the whole text must be the number.
std::optional<int64_t> ParseOptionNumber(std::string_view text);
// The same, refused outside low to high.
std::optional<int64_t> ParseOptionNumber(std::string_view text, int64_t low, int64_t high);

}  // namespace ostrel
