// Which files a firmware library takes, which it leaves out and why, and which file each
// model's devices are given.
#include "fleet/firmware_library.h"
#include "fleet/run_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "image/firmware_image.h"
#include "image/sha256.h"
#include "sim/image_maker.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

using support::TempDir;

class FirmwareLibraryFolder : public ::testing::Test {
 protected:
  std::vector<uint8_t> Make(const std::string& name, const std::string& product,
                            const std::string& version, FirmwarePart part = FirmwarePart::kProgram,
                            uint64_t size = 0x100000) {
    const MadeImage made = MakeFirmwareImage({part, size, product, version});
    EXPECT_TRUE(made.error.empty()) << made.error;
    support::WriteFile(dir_.File(name), made.bytes);
    return made.bytes;
  }
  LibraryLoad Load(FirmwarePart part = FirmwarePart::kProgram) {
    return LoadFirmwareLibrary(dir_.path(), part);
  }

  TempDir dir_;
};

TEST_F(FirmwareLibraryFolder, EachModelGetsItsNewestFileAndOnlyThatOneIsHeld) {
  const auto newest = Make("b.bin", "Vexo32-K", "V1.300");
  Make("a.bin", "VEXO32K-MAIN", "V1.200");
  Make("c.bin", "Vexo32-K", "V1.299");
  const auto m_family = Make("m.bin", "M-Family", "R2.000");
  const LibraryLoad load = Load();
  ASSERT_TRUE(load.library) << FileReasonWords(load.refusal);
  const FirmwareLibrary& library = *load.library;
  ASSERT_EQ(library.files.size(), 4u);

  const LibraryFile* vexo = library.For("Vexo32-K  ");
  ASSERT_NE(vexo, nullptr);
  EXPECT_EQ(vexo->name, "b.bin");
  EXPECT_EQ(vexo->sha256, Sha256Hex(newest));
  EXPECT_EQ(vexo->image->bytes, newest);
  ASSERT_NE(library.For("M-Family"), nullptr);
  EXPECT_EQ(library.For("M-Family")->image->bytes, m_family);
  EXPECT_EQ(library.For("Q-Family"), nullptr);
  EXPECT_EQ(library.For("Other-X"), nullptr);
  // An older file of a model keeps its digest for the record, not its bytes.
  for (const LibraryFile& file : library.files) {
    EXPECT_EQ(library.IsNewest(file), file.name == "b.bin" || file.name == "m.bin") << file.name;
    EXPECT_EQ(file.sha256.size(), 64u);
  }
}

TEST_F(FirmwareLibraryFolder, FilesNoRuleTakesAreLeftOutWithTheirReason) {
  Make("good.bin", "Vexo32-K", "V1.300");
  Make("boot.bin", "Vexo32-K", "V1.000", FirmwarePart::kBoot, 0x200000);
  Make("foreign.bin", "Other-X", "V1.000");
  Make("noorder.bin", "M-Family", "ABCDE");
  Make("copy.bin", "Vexo32-K", "V1.300");
  support::WriteFile(dir_.File("notes.txt"), {'h', 'i'});
  std::filesystem::create_directory(dir_.File("older"));
  Make("older/deep.bin", "Q-Family", "V9.000");

  const LibraryLoad load = Load();
  ASSERT_TRUE(load.library) << FileReasonWords(load.refusal);
  ASSERT_EQ(load.library->files.size(), 1u);
  // copy.bin comes first by name, so good.bin is the one left out as its twin.
  EXPECT_EQ(load.library->files[0].name, "copy.bin");
  std::map<std::string, std::string> reasons;
  for (const auto& left : load.library->left_out) reasons[left.name] = FileReasonWords(left.reason);
  const std::map<std::string, std::string> expected{
      {"boot.bin", "not a program image"},
      {"foreign.bin", "names no known model"},
      {"noorder.bin", "has no order"},
      {"good.bin", "the same image as copy.bin"},
      {"notes.txt", "not an accepted image size"},
      {"older", "a folder; a library is not looked into"},
  };
  ASSERT_EQ(reasons.size(), expected.size());
  for (const auto& [name, words] : expected) {
    EXPECT_NE(reasons[name].find(words), std::string::npos) << name << ": " << reasons[name];
  }
  EXPECT_EQ(load.library->For("Q-Family"), nullptr);
}

TEST_F(FirmwareLibraryFolder, FilesNobodyCouldChooseBetweenRefuseTheFolder) {
  struct Case {
    std::string version_a;
    uint64_t size_b;
    std::string version_b;
    std::string words;
  };
  const Case cases[] = {
      {"V1.300", 0x200000, "V1.300", "a.bin and b.bin are both Vexo32-K program images"},
      {"V1.300", 0x100000, "R1.400", "cannot be ordered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    TempDir dir;
    for (const auto& [name, size, version] :
         {std::tuple{"a.bin", uint64_t{0x100000}, c.version_a}, {"b.bin", c.size_b, c.version_b}}) {
      support::WriteFile(
          dir.File(name),
          MakeFirmwareImage({FirmwarePart::kProgram, size, "Vexo32-K", version}).bytes);
    }
    const LibraryLoad load = LoadFirmwareLibrary(dir.path(), FirmwarePart::kProgram);
    EXPECT_FALSE(load.library);
    EXPECT_NE(FileReasonWords(load.refusal).find(c.words), std::string::npos)
        << FileReasonWords(load.refusal);
  }
}

TEST_F(FirmwareLibraryFolder, AFolderTooLargeOrMissingIsRefusedUnread) {
  for (size_t i = 0; i <= kMaxLibraryEntries; ++i) {
    support::WriteFile(dir_.File("f" + std::to_string(i)), {});
  }
  const LibraryLoad crowded = Load();
  EXPECT_FALSE(crowded.library);
  EXPECT_NE(FileReasonWords(crowded.refusal).find("at most"), std::string::npos)
      << FileReasonWords(crowded.refusal);

  const LibraryLoad missing = LoadFirmwareLibrary(dir_.File("none"), FirmwarePart::kProgram);
  EXPECT_FALSE(missing.library);
  ASSERT_TRUE(missing.refusal);
  EXPECT_EQ(missing.refusal->cause, FileCause::kCannotList);
  EXPECT_FALSE(FileReasonWords(missing.refusal).empty());
}

TEST_F(FirmwareLibraryFolder, AnEmptyFolderIsALibraryWithNoFile) {
  const LibraryLoad load = Load();
  ASSERT_TRUE(load.library) << FileReasonWords(load.refusal);
  EXPECT_TRUE(load.library->files.empty());
  EXPECT_EQ(load.library->For("Vexo32-K"), nullptr);
}

}  // namespace
}  // namespace ostrel
