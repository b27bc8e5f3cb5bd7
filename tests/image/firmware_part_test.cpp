// The firmware parts: the numbers TYPE gives them and the names options and records use.
#include "image/firmware_part.h"

#include <climits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(FirmwarePart, EachPartHasOneNumberAndOneNameThatReadBackAsIt) {
  const struct {
    FirmwarePart part;
    int number;
    std::string name;
  } cases[] = {
      {FirmwarePart::kBoot, 0, "boot"},
      {FirmwarePart::kProgram, 1, "program"},
      {FirmwarePart::kFont, 2, "font"},
  };
  ASSERT_EQ(std::size(cases), kFirmwareParts.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kFirmwareParts[i], c.part);
    EXPECT_EQ(PartNumber(c.part), c.number);
    EXPECT_EQ(PartName(c.part), c.name);
    EXPECT_EQ(PartNumbered(c.number), c.part);
    EXPECT_EQ(PartNamed(c.name), c.part);
  }
}

// TYPE may hold any number; none but 0, 1 and 2 names a part, and none is cut to a byte,
// where 256 would read as boot.
TEST(FirmwarePart, NoOtherNumberOrTextNamesAPart) {
  for (const int number : {3, 9, 99, 255, 256, 257, 258, -1, -256, INT_MAX, INT_MIN}) {
    EXPECT_EQ(PartNumbered(number), std::nullopt) << number;
  }
  for (const char* text : {"", "Boot", "PROGRAM", " font", "boot ", "0", "1", "prog", "fonts"}) {
    EXPECT_EQ(PartNamed(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace ostrel
