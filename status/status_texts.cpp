// The operator's texts for every status, in English and Japanese: one table for every front end.
#include "status/status_texts.h"

#include <algorithm>

namespace ostrel {

std::optional<std::string_view> StatusText(Status status, Language language) {
  const auto entry = std::ranges::find(kStatusTable, status, &StatusEntry::status);
  if (entry == kStatusTable.end()) {
    return std::nullopt;
  }
  return TextIn(entry->text, language);
}

std::optional<std::string_view> StatusText(uint32_t code, Language language) {
  return StatusText(static_cast<Status>(code), language);
}

std::string OneLine(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

}  // namespace ostrel
