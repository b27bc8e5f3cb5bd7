// Firmware image files: which are accepted, and where their version and product lie.
#include "image/firmware_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "image/loaded_image.h"
#include "platform/raw_file.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

// Being 64 bits wide, products such as 7 * kMiB have the type MakeFile and SendSizeLimitFor are
// given, and the braced list of refused sizes further down can deduce a single element type.
constexpr uint64_t kMiB = 0x100000;

// Fixture for the tests that need real files. GoogleTest builds a new one for each test, so each
// test has its own directory and its file numbering starts again at 0.
class ImageFileTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on to build paths from
  // an empty directory name.
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }

  // A sparse file of `size` bytes, zero except for the given texts at their offsets.
  std::string MakeFile(uint64_t size,
                       const std::vector<std::pair<uint64_t, std::string_view>>& texts = {}) {
    // The running number gives each call its own file, so a test can hold several at once, as the
    // one with the program, boot and nameless files does.
    const std::string path = (dir_ / ("f" + std::to_string(next_file_++) + ".bin")).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value and
    // so cannot stand in a function that returns a string.
    EXPECT_GE(fd, 0);
    // Growing an empty file this way fills it with bytes that read as zero without writing them,
    // so even a 7 MiB case is cheap. It must come before the texts, which are then laid over the
    // zeros.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    for (const auto& [offset, text] : texts) {
      // A short write counts as a failure too, since a half-written field would make later checks
      // fail for the wrong reason. Offsets must leave room for the text, or the write would
      // lengthen the file and change the size under test.
      EXPECT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(offset)),
                static_cast<ssize_t>(text.size()));
    }
    ::close(fd);
    return path;
  }

  // Must stay declared before dir_: members are initialized in declaration order, and dir_ is
  // built from this one's path.
  support::TempDir scratch_;
  const std::filesystem::path dir_{scratch_.path()};
  int next_file_ = 0;
};

struct PositionCase {
  uint64_t file_size;
  FirmwarePart part;
  uint32_t limit;
  uint32_t image_length;
};

TEST_F(ImageFileTest, ReadsVersionAndProductAtTheEndOfTheImage) {
  const PositionCase cases[] = {
      {1 * kMiB, FirmwarePart::kProgram, 0x10F010, 0x100000},
      {2 * kMiB, FirmwarePart::kProgram, 0x10F010, 0x10F010},
      {3 * kMiB, FirmwarePart::kProgram, 0x20F010, 0x20F010},
      {4 * kMiB, FirmwarePart::kProgram, 0x30F010, 0x30F010},
      {0x620000, FirmwarePart::kProgram, 0x60F010, 0x60F010},
      {7 * kMiB, FirmwarePart::kProgram, 0x60F010, 0x60F010},
      {1 * kMiB, FirmwarePart::kBoot, 0xE0000, 0xE0000},
      {2 * kMiB, FirmwarePart::kBoot, 0xE0000, 0xE0000},
      {3 * kMiB, FirmwarePart::kBoot, 0xE0000, 0xE0000},
      {4 * kMiB, FirmwarePart::kBoot, 0xE0000, 0xE0000},
      {0x620000, FirmwarePart::kBoot, 0xE0000, 0xE0000},
      {7 * kMiB, FirmwarePart::kBoot, 0xE0000, 0xE0000},
      {4 * kMiB, FirmwarePart::kFont, 0x30F010, 0x30F010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.file_size << " part " << PartName(c.part));
    // A different block at the end of the file shows that the end of the image, not the end
    // of the file, is where the fields are looked for.
    std::vector<std::pair<uint64_t, std::string_view>> texts = {
        {c.image_length - 245, "V1234"}, {c.image_length - 225, "Stage-Box 16"}};
    if (c.image_length < c.file_size) {
      texts.push_back({c.file_size - 245, "R9876"});
      texts.push_back({c.file_size - 225, "Wrong place"});
    }
    const auto info = InspectImageFile(MakeFile(c.file_size, texts), c.part);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version_text, "V1.234 ");
    EXPECT_EQ(info->product_name, "Stage-Box 16");
    EXPECT_EQ(info->send_size_limit, c.limit);
    EXPECT_EQ(SendSizeLimitFor(c.file_size, c.part), c.limit);
    EXPECT_EQ(ImageLength(c.file_size, c.limit), c.image_length);
  }
}

// Printable means 0x20 to 0x7E: a lone space and a tilde pass, while 0x7F, bytes above ASCII and
// control bytes such as the escape character do not. One bad byte is enough to refuse the whole
// name.
TEST(ProductName, IsReadableOnlyAsPrintableTextOfAtLeastOneCharacter) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Vexo32-K", true}, {" ", true},     {"~", true},      {"", false},
      {"Vex\x01", false}, {"\x7f", false}, {"M\xe9", false}, {"\x1b[2J", false},
  };
  for (const auto& [product, readable] : cases) {
    SCOPED_TRACE(testing::PrintToString(product));
    EXPECT_EQ(IsReadableProduct(product), readable);
  }
}

TEST_F(ImageFileTest, AFileIsAnImageOfAPartOnlyWithAReadableProductWhereThePartKeepsIt) {
  constexpr uint64_t kBootProduct = 0xE0000 - 225;
  constexpr uint64_t kProgramProduct = 0x10F010 - 225;
  const std::string program = MakeFile(2 * kMiB, {{kProgramProduct, "Vexo32-K"}});
  const std::string boot = MakeFile(2 * kMiB, {{kBootProduct, "Vexo32-K"}});
  const std::string neither = MakeFile(2 * kMiB, {{kProgramProduct, "\x01\x02"}});
  struct Case {
    const char* label;
    std::string path;
    FirmwarePart part;
    ImageProblem problem;
    std::optional<FirmwarePart> likely;
  };
  const Case cases[] = {
      {"program file as program", program, FirmwarePart::kProgram, ImageProblem::kNone,
       std::nullopt},
      {"program file as boot", program, FirmwarePart::kBoot, ImageProblem::kNotOfPart,
       FirmwarePart::kProgram},
      {"boot file as boot", boot, FirmwarePart::kBoot, ImageProblem::kNone, std::nullopt},
      {"boot file as program", boot, FirmwarePart::kProgram, ImageProblem::kNotOfPart,
       FirmwarePart::kBoot},
      {"boot file as font", boot, FirmwarePart::kFont, ImageProblem::kNotOfPart,
       FirmwarePart::kBoot},
      {"no name anywhere", neither, FirmwarePart::kProgram, ImageProblem::kNotOfPart, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ImageLoad load = LoadFirmwareImage(c.path, c.part);
    EXPECT_EQ(load.problem, c.problem);
    EXPECT_EQ(load.image != nullptr, c.problem == ImageProblem::kNone);
    EXPECT_EQ(load.likely_part, c.likely);
    if (c.problem == ImageProblem::kNotOfPart) {
      EXPECT_EQ(LikelyPartOfFile(c.path, c.part), c.likely);
    }
  }
}

TEST_F(ImageFileTest, ProgramOneMiBFieldsLieAtTheDocumentedBytes) {
  const auto info = InspectImageFile(MakeFile(kMiB, {{1048331, "r0105"}, {1048351, "QX"}}),
                                     FirmwarePart::kProgram);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->version_text, "R0.105 ");
  EXPECT_EQ(info->product_name, "QX");
}

TEST_F(ImageFileTest, RefusesFilesOfOtherSizesAndFilesThatCannotBeOpened) {
  for (const uint64_t size :
       {uint64_t{0}, kMiB - 1, kMiB + 1, 5 * kMiB, 8 * kMiB, uint64_t{0x60F010}}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(InspectImageFile(MakeFile(size), FirmwarePart::kProgram).has_value());
    EXPECT_FALSE(InspectImageFile(MakeFile(size), FirmwarePart::kBoot).has_value());
    EXPECT_FALSE(SendSizeLimitFor(size, FirmwarePart::kProgram).has_value());
  }
  EXPECT_FALSE(
      InspectImageFile((dir_ / "missing.bin").string(), FirmwarePart::kProgram).has_value());
  EXPECT_FALSE(InspectImageFile("", FirmwarePart::kProgram).has_value());
  EXPECT_FALSE(InspectImageFile(dir_.string(), FirmwarePart::kProgram).has_value());
}

TEST_F(ImageFileTest, FifoIsRefusedWithoutWaitingForAWriter) {
  const std::string path = (dir_ / "pipe.bin").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(InspectImageFile(path, FirmwarePart::kProgram).has_value());
  EXPECT_FALSE(LoadFirmwareImage(path, FirmwarePart::kProgram).image);
}

// A file being written while it is read: what was read is no one image. The writes come
// between opening and the check, where a copy in progress would make them.
TEST_F(ImageFileTest, AFileWrittenToSinceItWasOpenedReadsAsChanged) {
  struct Case {
    const char* name;
    uint64_t size_after;  // 0: same size, other bytes
  };
  const Case cases[] = {{"grown", 4 * kMiB}, {"shrunk", kMiB / 2}, {"rewritten in place", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = MakeFile(kMiB);
    const auto file = RawFile::Open(path);
    ASSERT_TRUE(file);
    // The baseline: without it, a check that reported a change for each file would pass the rest
    // of the test.
    EXPECT_TRUE(file->Unchanged());
    // Modification times are kept to the nanosecond, but a coarse clock may not have moved.
    timespec later{};
    ::clock_gettime(CLOCK_REALTIME, &later);
    // Two seconds ahead is beyond any coarse clock step, so the time differs from the one noted at
    // opening even if creation and rewrite fall into the same tick.
    later.tv_sec += 2;
    // Opened without O_TRUNC, which would empty the file and turn the same-size case into a change
    // of size.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (c.size_after != 0) {
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size_after)), 0);
    } else {
      // One zero byte at offset 100 becomes 'x' and the length stays 1 MiB, so comparing sizes
      // alone would miss this case.
      ASSERT_EQ(::pwrite(fd, "x", 1, 100), 1);
    }
    const timespec times[2] = {later, later};
    // Set after the write, since writing updates the modification time itself and would replace
    // the value chosen here.
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    EXPECT_FALSE(file->Unchanged());
  }
}

TEST_F(ImageFileTest, ProductNameIsAtMostFourteenBytesUpToTheFirstZero) {
  const struct {
    std::string_view field;
    std::string shown;
  } cases[] = {
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMN"},
      {std::string_view("ABC\0EFGHIJKLMNOP", 16), "ABC"},
      {std::string_view("\0BCDEFGHIJKLMNOP", 16), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const auto info =
        InspectImageFile(MakeFile(kMiB, {{kMiB - 225, c.field}}), FirmwarePart::kProgram);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->product_name, c.shown);
  }
}

// A limit of 0 means no limit. The result has 32 bits, so 0x100000005 becomes 0xFFFFFFFF; plain
// truncation would turn it into 5.
TEST(ImageLength, IsTheFileSizeLoweredToANonZeroLimit) {
  EXPECT_EQ(ImageLength(0x100000, 0x10F010), 0x100000u);
  EXPECT_EQ(ImageLength(0x700000, 0xE0000), 0xE0000u);
  EXPECT_EQ(ImageLength(0x123456, 0), 0x123456u);
  EXPECT_EQ(ImageLength(uint64_t{0x1'0000'0005}, 0), 0xFFFFFFFFu);
}

// A V or R in either case followed by a digit is shown in upper case with a dot after the digit
// and a space at the end, making seven characters. The last three bytes need not be digits, as
// "V1.2a4 " shows. Other printable text is shown as its five bytes, and a byte outside 0x20 to
// 0x7E gives "Unknown" whatever the rest holds.
TEST(FormatVersionText, FollowsTheDisplayRules) {
  const struct {
    std::array<uint8_t, 5> bytes;
    std::string text;
  } cases[] = {
      {{'V', '1', '2', '3', '4'}, "V1.234 "},      {{'v', '1', '2', '3', '4'}, "V1.234 "},
      {{'r', '0', '1', '0', '5'}, "R0.105 "},      {{'R', '9', ' ', '~', '!'}, "R9. ~! "},
      {{'V', '1', '2', 'a', '4'}, "V1.2a4 "},      {{'V', 'A', '1', '2', '3'}, "VA123"},
      {{'X', '1', '2', '3', '4'}, "X1234"},        {{'R', ' ', '1', '2', '3'}, "R 123"},
      {{' ', ' ', ' ', ' ', '~'}, "    ~"},        {{'V', '1', '2', '3', 0x7F}, "Unknown"},
      {{'V', '1', '2', '3', 0x80}, "Unknown"},     {{'V', '1', 0x1F, '3', '4'}, "Unknown"},
      {{0x00, 0x00, 0x00, 0x00, 0x00}, "Unknown"}, {{0xFF, '1', '2', '3', '4'}, "Unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatVersionText(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace ostrel
