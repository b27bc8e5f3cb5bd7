// The firmware parts a device keeps, and the one place their numbers and names are spelt.
#include "image/firmware_part.h"

#include <algorithm>

namespace ostrel {
namespace {

struct PartSpelling {
  FirmwarePart part;
  int number;
  const char* name;
};

constexpr std::array<PartSpelling, kFirmwareParts.size()> kSpellings{{
    {FirmwarePart::kBoot, 0, "boot"},
    {FirmwarePart::kProgram, 1, "program"},
    {FirmwarePart::kFont, 2, "font"},
}};

const PartSpelling& SpellingOf(FirmwarePart part) {
  // Every part has its row; the first stands in only for a value no part has.
  const auto row = std::ranges::find(kSpellings, part, &PartSpelling::part);
  return row != kSpellings.end() ? *row : kSpellings.front();
}

}  // namespace

int PartNumber(FirmwarePart part) { return SpellingOf(part).number; }

std::optional<FirmwarePart> PartNumbered(int number) {
  const auto row = std::ranges::find(kSpellings, number, &PartSpelling::number);
  if (row == kSpellings.end()) return std::nullopt;
  return row->part;
}

std::string PartName(FirmwarePart part) { return SpellingOf(part).name; }

std::optional<FirmwarePart> PartNamed(std::string_view name) {
  const auto row = std::ranges::find_if(
      kSpellings, [name](const PartSpelling& spelling) { return name == spelling.name; });
  if (row == kSpellings.end()) return std::nullopt;
  return row->part;
}

}  // namespace ostrel
