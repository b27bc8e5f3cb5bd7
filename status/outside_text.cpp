// Text from outside the program made safe and visible wherever a front end shows it.
#include "status/outside_text.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace ostrel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One well-formed UTF-8 sequence at the start of `text`: its code point and length. Overlong
// forms, surrogates and values past U+10FFFF are not well-formed.
std::optional<std::pair<uint32_t, size_t>> DecodeOne(std::string_view text) {
  const auto byte = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return std::pair{uint32_t{lead}, size_t{1}};
  size_t length = 0;
  uint32_t point = 0;
  uint32_t lowest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, lowest = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (byte(i) & 0x3F);
  }
  if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return std::nullopt;
  }
  return std::pair{point, length};
}

bool IsControl(uint32_t point) { return point < 0x20 || (point >= 0x7F && point <= 0x9F); }

// Characters that reorder the text around them or end a line where a terminal does not expect
// one; shown, they would make a name read as something else. And those that show as nothing:
// a byte-order mark that an editor put before a line reads as part of it.
bool IsLayoutOrInvisible(uint32_t point) {
  return point == 0x061C || point == 0x200E || point == 0x200F || point == 0x2028 ||
         point == 0x2029 || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069) || (point >= 0x200B && point <= 0x200D) ||
         point == 0x2060 || point == 0xFEFF;
}

}  // namespace

std::string DisplayText(std::string_view utf8) {
  std::string shown;
  shown.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto decoded = DecodeOne(utf8);
    if (!decoded) {
      shown += kReplacement;
      utf8.remove_prefix(1);
      continue;
    }
    const auto [point, length] = *decoded;
    char escape[12];
    if (IsControl(point)) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(point));
      shown += escape;
    } else if (IsLayoutOrInvisible(point)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point));
      shown += escape;
    } else if (point == '\\') {
      shown += "\\\\";
    } else {
      shown += utf8.substr(0, length);
    }
    utf8.remove_prefix(length);
  }
  return shown;
}

}  // namespace ostrel
