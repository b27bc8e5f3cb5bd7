// The firmware parts a device keeps, and the one place their numbers and names are spelt.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

enum class FirmwarePart { kBoot, kProgram, kFont };

// Every part, in the order of their numbers.
inline constexpr std::array<FirmwarePart, 3> kFirmwareParts{
    FirmwarePart::kBoot, FirmwarePart::kProgram, FirmwarePart::kFont};

// The part's number, as TYPE of update.ini and the simulator's --part give it: 0, 1, 2.
int PartNumber(FirmwarePart part);
// nullopt for any other number: TYPE may hold any, and none of those names a part.
std::optional<FirmwarePart> PartNumbered(int number);

// The part's name in options, records and outputs: "boot", "program", "font".
std::string PartName(FirmwarePart part);
// nullopt for any other text, in any other case or with blanks around it.
std::optional<FirmwarePart> PartNamed(std::string_view name);

}  // namespace ostrel
