// Made images read back, through the program's own image rules, as what was asked for; what
// cannot be made is refused with a reason instead of a file the program would refuse.
#include "sim/image_maker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/firmware_image.h"

namespace ostrel {
namespace {

// Makes firmware images in memory and reads them back with InspectImageBytes, so that the maker
// and the reader are held to each other. A refusal shows in two signs together: an error text and
// no bytes. The command-line test goes only as far as the parsed request, its recipe or its list
// of models, and writes no image file. Each test stands alone and shares no state.
TEST(ImageMaker, TheImageRulesReadBackPartSizeVersionAndProduct) {
  struct Case {
    FirmwarePart part;
    uint64_t size;
    std::string version;
    std::string product;
    // What the reader reports, which can differ from what was asked: "V3.002" comes back with a
    // space after it, "FONT1" unchanged.
    std::string shown_version;
  };
  const Case cases[] = {
      {FirmwarePart::kProgram, 0x100000, "V3.002", "Vexo32-K", "V3.002 "},
      {FirmwarePart::kProgram, 0x400000, "R1.234", "Vexo16-A", "R1.234 "},
      {FirmwarePart::kBoot, 0x200000, "V1.001", "Vexo32-K", "V1.001 "},
      {FirmwarePart::kFont, 0x700000, "FONT1", "Longest-name14", "FONT1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const MadeImage made = MakeFirmwareImage({c.part, c.size, c.product, c.version});
    ASSERT_TRUE(made.error.empty()) << made.error;
    ASSERT_EQ(made.bytes.size(), c.size);
    const auto info = InspectImageBytes(made.bytes, c.part);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version_text, c.shown_version);
    EXPECT_EQ(info->product_name, c.product);
  }
}

TEST(ImageMaker, RefusesWhatTheProgramWouldNotAccept) {
  // The default recipe is valid, as the last check shows, so each copy is refused for the one
  // field changed in it.
  const ImageRecipe good;
  std::vector<ImageRecipe> bad(4, good);
  bad[0].size = 1000;
  bad[1].version = "3.2";
  bad[2].version = "V3.0x2";
  // One character longer than the 14-character name accepted above.
  bad[3].product = "fifteen chars!!";
  for (const ImageRecipe& recipe : bad) {
    const MadeImage made = MakeFirmwareImage(recipe);
    EXPECT_FALSE(made.error.empty());
    EXPECT_TRUE(made.bytes.empty());
  }
  EXPECT_TRUE(MakeFirmwareImage(good).error.empty());
}

TEST(ImageMaker, ReadsItsCommandLine) {
  std::string error;
  const std::vector<std::string_view> args{"--make-image", "a.bin", "--part",    "boot",
                                           "--size",       "2MiB",  "--version", "V1.001"};
  const auto request = ParseImageRequest(args, error);
  ASSERT_TRUE(request) << error;
  EXPECT_EQ(request->path, "a.bin");
  EXPECT_EQ(request->recipe.part, FirmwarePart::kBoot);
  EXPECT_EQ(request->recipe.size, 0x200000u);
  EXPECT_EQ(request->recipe.version, "V1.001");

  const std::vector<std::vector<std::string_view>> refused{
      {"--make-image"},
      {"--make-image", "a.bin", "--part", "kernel"},
      {"--make-image", "a.bin", "--size", "4GB"},
      {"--make-image", "a.bin", "--listen", "127.0.0.1:0"},
      {"--make-image", "lib", "--models", "Vexo32-K"},
      {"--part", "boot"},
  };
  for (const auto& line : refused) {
    // Without this, the message of an earlier line would satisfy the check below.
    error.clear();
    EXPECT_FALSE(ParseImageRequest(line, error));
    EXPECT_FALSE(error.empty());
  }
  const std::vector<std::string_view> library{"--make-image", "lib", "--models",
                                              "Vexo32-K:V1.300,M-Family:R2.000"};
  const auto models = ParseImageRequest(library, error);
  ASSERT_TRUE(models) << error;
  ASSERT_EQ(models->models.size(), 2u);
  EXPECT_EQ(models->models[1].name, "M-Family");
  EXPECT_EQ(models->models[1].version, "R2.000");

  // Hex, plain decimal and a suffix are all read: 3M is 3 * 1048576 = 0x300000.
  EXPECT_EQ(ParseByteCount("0x620000"), 0x620000u);
  EXPECT_EQ(ParseByteCount("1048576"), 0x100000u);
  EXPECT_EQ(ParseByteCount("3M"), 0x300000u);
  // Above 2^64 - 1, so it is refused and does not wrap to a smaller size.
  EXPECT_FALSE(ParseByteCount("99999999999999999999"));
}

}  // namespace
}  // namespace ostrel
