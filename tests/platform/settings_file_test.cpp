// Settings-file reading: profile rules over file contents, files on disk, and the update.ini keys.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/settings_file.h"
#include "platform/update_settings.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

using namespace std::string_view_literals;

// Checks settings reading at three levels: FindProfileValue on text in memory, SettingsFile on
// files with a caller's default for what is absent, and ReadUpdateSettings on the fields taken
// from update.ini. The lookup rules sit in a table of LookupCase rows run by a single test;
// nullopt there means that no key was found, which is distinct from a key with empty text. The
// file tests share a fixture that owns a temporary folder: they write a file, read it back by path
// and compare, some rewriting or removing it between reads.
struct LookupCase {
  const char* name;
  std::string_view contents;
  std::string_view section;
  std::string_view key;
  std::optional<std::string> expected;
};

// The rows with a NUL in their contents need the sv suffix: a plain literal would become a
// string_view by way of strlen and end at the NUL, so the text after it would never reach the
// lookup.
const LookupCase kLookupCases[] = {
    {"plain", "[UPDATE]\nTYPE=2", "UPDATE", "TYPE", "2"},
    {"section name ignores case", "[update]\nTYPE=2\n", "UPDATE", "TYPE", "2"},
    {"key name ignores case", "[UPDATE]\ntype=2\n", "UPDATE", "TYPE", "2"},
    {"mixed-case key as written", "[Qan]\nmacADDRESS=01-02\n", "qan", "MACaddress", "01-02"},
    {"non-ASCII letters are compared as bytes", "[\xC3\x84]\nk=v\n", "\xC3\xA4", "k", std::nullopt},
    {"blanks inside brackets", "[ \tUPDATE\t ]\nTYPE=2\n", "UPDATE", "TYPE", "2"},
    {"indented header", "  \t[UPDATE]\nTYPE=2\n", "UPDATE", "TYPE", "2"},
    {"blanks around key and value", "[UPDATE]\n \t TYPE \t=\t 2 \t\n", "UPDATE", "TYPE", "2"},
    {"text after the closing bracket", "[UPDATE] ; main\nTYPE=2\n", "UPDATE", "TYPE", "2"},
    {"header without closing bracket", "[UPDATE\nTYPE=2\n", "UPDATE", "TYPE", "2"},
    {"longer section name differs", "[UPDATES]\nTYPE=2\n", "UPDATE", "TYPE", std::nullopt},
    {"longer key name differs", "[UPDATE]\nTYPES=2\n", "UPDATE", "TYPE", std::nullopt},
    {"double quotes keep blanks", "[UPDATE]\nBOOT=\" a b \"\n", "UPDATE", "BOOT", " a b "},
    {"single quotes", "[UPDATE]\nBOOT='a b'\n", "UPDATE", "BOOT", "a b"},
    {"quotes outside blanks", "[UPDATE]\nBOOT=  'x'  \n", "UPDATE", "BOOT", "x"},
    {"empty quotes", "[UPDATE]\nBOOT=\"\"\n", "UPDATE", "BOOT", ""},
    {"mismatched quotes stay", "[UPDATE]\nBOOT=\"abc'\n", "UPDATE", "BOOT", "\"abc'"},
    {"unterminated quote stays", "[UPDATE]\nBOOT=\"abc\n", "UPDATE", "BOOT", "\"abc"},
    {"lone quote stays", "[UPDATE]\nBOOT=\"\n", "UPDATE", "BOOT", "\""},
    {"inner quotes stay", "[UPDATE]\nBOOT=\"a\"b\"\n", "UPDATE", "BOOT", "a\"b"},
    {"value holds equals signs", "[UPDATE]\nBOOT=a=b\n", "UPDATE", "BOOT", "a=b"},
    {"semicolon inside a value stays", "[UPDATE]\nIPaddress=10.0.0.1 ; lab\n", "UPDATE",
     "IPaddress", "10.0.0.1 ; lab"},
    {"comment line", "[UPDATE]\n;TYPE=5\nTYPE=2\n", "UPDATE", "TYPE", "2"},
    {"indented comment line", "[UPDATE]\n \t; TYPE=5\n", "UPDATE", "TYPE", std::nullopt},
    {"hash line", "[UPDATE]\n#TYPE=5\n", "UPDATE", "TYPE", std::nullopt},
    {"line without equals", "[UPDATE]\nTYPE\nTYPE=3\n", "UPDATE", "TYPE", "3"},
    {"empty value", "[UPDATE]\nTYPE=\n", "UPDATE", "TYPE", ""},
    {"first of duplicate keys", "[UPDATE]\nTYPE=1\nTYPE=2\n", "UPDATE", "TYPE", "1"},
    {"first of duplicate keys even when empty", "[UPDATE]\nTYPE=\nTYPE=2\n", "UPDATE", "TYPE", ""},
    {"first of duplicate sections", "[UPDATE]\nA=1\n[update]\nA=2\n", "UPDATE", "A", "1"},
    {"duplicate section is not merged", "[UPDATE]\nA=1\n[UPDATE]\nB=2\n", "UPDATE", "B",
     std::nullopt},
    {"section after another", "[Qan]\nTYPE=9\n[UPDATE]\nTYPE=2\n", "UPDATE", "TYPE", "2"},
    {"key of another section", "[Qan]\nTYPE=9\n", "UPDATE", "TYPE", std::nullopt},
    {"section ends at the next header", "[UPDATE]\n[Other]\nTYPE=9\n", "UPDATE", "TYPE",
     std::nullopt},
    {"key before any section", "TYPE=9\n[UPDATE]\n", "UPDATE", "TYPE", std::nullopt},
    {"key before any section with empty name", "TYPE=9\n", "", "TYPE", std::nullopt},
    {"CRLF line ends", "[UPDATE]\r\nTYPE=2\r\nBOOT=a\r\n", "UPDATE", "TYPE", "2"},
    {"CRLF after trailing blanks", "[UPDATE]\r\nBOOT='a' \r\n", "UPDATE", "BOOT", "a"},
    {"byte-order mark at start", "\xEF\xBB\xBF[UPDATE]\nTYPE=2\n", "UPDATE", "TYPE", "2"},
    {"byte-order mark elsewhere is text", "[UPDATE]\n\xEF\xBB\xBFTYPE=2\n", "UPDATE", "TYPE",
     std::nullopt},
    {"NUL ends a value", "[UPDATE]\nBOOT=ab\0cd\n"sv, "UPDATE", "BOOT", "ab"},
    {"NUL inside a section name", "[UP\0DATE]\nTYPE=2\n"sv, "UPDATE", "TYPE", std::nullopt},
    {"empty contents", "", "UPDATE", "TYPE", std::nullopt},
};

TEST(FindProfileValue, FollowsProfileRules) {
  for (const LookupCase& c : kLookupCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindProfileValue(c.contents, c.section, c.key), c.expected);
  }
}

TEST(FindProfileValue, CutsTextAtLimit) {
  // One below the limit, at it, one above and far above: the first two lengths must come back
  // whole, the others cut to kMaxProfileText characters.
  for (const size_t length :
       {kMaxProfileText - 1, kMaxProfileText, kMaxProfileText + 1, size_t{1} << 20}) {
    SCOPED_TRACE(length);
    const std::string plain = "[UPDATE]\nBOOT=" + std::string(length, 'x') + "\nTYPE=2\n";
    const std::optional<std::string> value = FindProfileValue(plain, "UPDATE", "BOOT");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, std::string(std::min(length, kMaxProfileText), 'x'));
    // The key after the long line is still found, so cutting a value must not disturb where the
    // next line starts.
    EXPECT_EQ(FindProfileValue(plain, "UPDATE", "TYPE"), "2");

    // The quotes do not count towards the limit: with exactly kMaxProfileText characters between
    // them, all come back. Cutting before unquoting would lose the closing quote and leave the
    // opening one in the value.
    const std::string quoted = "[UPDATE]\nBOOT=\"" + std::string(length, 'y') + "\"\n";
    EXPECT_EQ(FindProfileValue(quoted, "UPDATE", "BOOT"),
              std::string(std::min(length, kMaxProfileText), 'y'));
  }
}

// Gives a test its own temporary folder and a way to put files in it. The aliases below let
// several suites share it under names of their own.
class SettingsFolder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // Replaces what an earlier call wrote under the same name. Binary mode keeps the bytes and line
  // ends as given, and the stream closes on return, so the file is complete before the caller
  // reads it.
  std::string Write(std::string_view contents, const std::string& name = "update.ini") {
    const std::string path = dir_ + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    return path;
  }

  // Must stay declared before dir_, which is initialised from its path; members are built in
  // declaration order.
  support::TempDir scratch_;
  const std::string dir_ = scratch_.path();
};

using SettingsFileIntTest = SettingsFolder;

// Numbers are read up to the first character that does not fit, and text without a leading number
// gives 0. Too large a number keeps its low 32 bits as a signed value: 99999999999 less 23 times
// 4294967296 is 1215752191. An empty value, quoted or not, gives the default instead of 0.
TEST_F(SettingsFileIntTest, ReadsLikeAtoiAndWrapsOverflow) {
  struct Case {
    const char* value;
    int expected;
  };
  // Differs from all the expected numbers below, so a default cannot pass for a parsed value.
  constexpr int kDefault = 77;
  const Case cases[] = {
      {"2", 2},
      {"-5", -5},
      {"+7", 7},
      {"  12abc", 12},
      {"'  12abc'", 12},
      {"\"\t-3\"", -3},
      {"abc", 0},
      {"-", 0},
      {"- 5", 0},
      {"0x10", 0},
      {"1e3", 1},
      {"007", 7},
      {"", kDefault},
      {"\"\"", kDefault},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", INT_MIN},
      {"4294967295", -1},
      {"4294967296", 0},
      {"99999999999", 1215752191},
      {"-99999999999", -1215752191},
      {"123456789012345678901234567890", 1312754386},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Blanks next to the equals sign are already stripped by the lookup. The quoted cases keep
    // theirs, so it is those that show the number parser skipping leading blanks itself.
    const std::string path = Write(std::string("[UPDATE]\nTYPE=") + c.value + "\n");
    EXPECT_EQ(SettingsFile::Read(path).Int("UPDATE", "TYPE", kDefault), c.expected);
  }
}

TEST_F(SettingsFileIntTest, MissingKeyGivesDefault) {
  const std::string path = Write("[UPDATE]\nBOOT=x\n");
  EXPECT_EQ(SettingsFile::Read(path).Int("UPDATE", "TYPE", -9), -9);
  // BOOT exists, but under UPDATE: a key in another section counts as missing.
  EXPECT_EQ(SettingsFile::Read(path).Int("Qan", "BOOT", 4), 4);
}

using SettingsFileTest = SettingsFolder;

TEST_F(SettingsFileTest, ReadsStringsFromFile) {
  const std::string path = Write("\xEF\xBB\xBF; operator's file\r\n[Update]\r\n  boot = 'a b'\r\n");
  EXPECT_EQ(SettingsFile::Read(path).String("UPDATE", "BOOT", "d"), "a b");
  EXPECT_EQ(SettingsFile::Read(path).String("UPDATE", "PROGRAM", "d"), "d");
}

// Unlike Int, which falls back to its default on an empty value, String gives the empty text; its
// default is for a key that is not there.
TEST_F(SettingsFileTest, EmptyValueIsEmptyTextNotDefault) {
  const std::string path = Write("[UPDATE]\nIPaddress=\n");
  EXPECT_EQ(SettingsFile::Read(path).String("UPDATE", "IPaddress", "192.168.0.2"), "");
}

TEST_F(SettingsFileTest, UnusablePathsGiveDefaults) {
  std::filesystem::create_directory(dir_ + "/as-directory");
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. The
  // test finishes only if the reader does not wait on it.
  const std::string fifo = dir_ + "/as-fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir_ + "/missing.ini", dir_ + "/as-directory", fifo,
                                  std::string(), dir_ + "/missing-dir/update.ini"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(SettingsFile::Read(path).String("UPDATE", "BOOT", "fallback"), "fallback");
    EXPECT_EQ(SettingsFile::Read(path).Int("UPDATE", "TYPE", 5), 5);
  }
  // Asking for a missing file must not create it.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing.ini"));
}

TEST_F(SettingsFileTest, UnreadableFileGivesDefaults) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files regardless of their mode";
  // TYPE=0 differs from the default of 1, so a read that got through in spite of the mode would
  // show.
  const std::string path = Write("[UPDATE]\nTYPE=0\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_EQ(SettingsFile::Read(path).Int("UPDATE", "TYPE", 1), 1);
}

TEST_F(SettingsFileTest, BinaryFileGivesDefaultsOrItsKey) {
  std::string contents;
  // 151 is odd, so 256 steps in a row pass through all byte values, NUL, line ends, brackets and
  // equals signs among them; 4096 bytes repeat that 16 times.
  for (int i = 0; i < 4096; ++i) contents.push_back(static_cast<char>((i * 151 + 7) % 256));
  // The added newline puts the header at the start of a line of its own; otherwise it would be the
  // tail of whatever line the noise left open.
  const std::string path = Write(contents + "\n[UPDATE]\nTYPE=2\n" + contents);
  EXPECT_EQ(SettingsFile::Read(path).Int("UPDATE", "TYPE", 1), 2);
  EXPECT_EQ(SettingsFile::Read(path).String("UPDATE", "BOOT", "none"), "none");
}

using UpdateSettingsTest = SettingsFolder;

TEST_F(UpdateSettingsTest, MissingFileGivesStartupDefaults) {
  const UpdateSettings settings = ReadUpdateSettings(SettingsPathIn(dir_));
  EXPECT_FALSE(settings.ignored_model);
  EXPECT_EQ(settings.type, 1);
  EXPECT_EQ(settings.boot, "");
  EXPECT_EQ(settings.program, "");
  EXPECT_EQ(settings.ip_address, "192.168.0.2");
  EXPECT_EQ(settings.port_number, "12302");
  EXPECT_EQ(ReadUpdateSettings(SettingsPathIn(dir_)).mac_address, "ff-ff-ff-ff-ff-ff");
}

// Covers both sections in one file with CRLF ends. The unquoted BOOT path keeps its inner blank,
// while the quotes around PROGRAM are removed.
TEST_F(UpdateSettingsTest, ReadsEveryKey) {
  Write(
      "[UPDATE]\r\n"
      "TYPE=0\r\n"
      "IgnoredModel=1\r\n"
      "BOOT=/opt/fw/boot v2.bin\r\n"
      "PROGRAM=\"/opt/fw/prog.bin\"\r\n"
      "IPaddress=127.0.0.1\r\n"
      "PortNumber=40000\r\n"
      "[Qan]\r\n"
      "MACaddress=00-1a-2b-3c-4d-5e\r\n");
  const UpdateSettings settings = ReadUpdateSettings(SettingsPathIn(dir_));
  EXPECT_TRUE(settings.ignored_model);
  EXPECT_EQ(settings.type, 0);
  EXPECT_EQ(settings.boot, "/opt/fw/boot v2.bin");
  EXPECT_EQ(settings.program, "/opt/fw/prog.bin");
  EXPECT_EQ(settings.ip_address, "127.0.0.1");
  EXPECT_EQ(settings.port_number, "40000");
  EXPECT_EQ(ReadUpdateSettings(SettingsPathIn(dir_)).mac_address, "00-1a-2b-3c-4d-5e");
}

TEST_F(UpdateSettingsTest, MacAddressComesOnlyFromQanSection) {
  // The right key in the wrong section: the address must stay at its default.
  Write("[UPDATE]\nMACaddress=01-02-03\n");
  EXPECT_EQ(ReadUpdateSettings(SettingsPathIn(dir_)).mac_address, "ff-ff-ff-ff-ff-ff");
  Write("[UPDATE]\nMACaddress=01-02-03\n[qan]\nmacaddress = 0a-0b-0c\n");
  EXPECT_EQ(ReadUpdateSettings(SettingsPathIn(dir_)).mac_address, "0a-0b-0c");
}

// Nothing is remembered between calls: a changed address shows in the next read, and removing the
// file brings the default back.
TEST_F(UpdateSettingsTest, MacAddressFollowsFileChanges) {
  Write("[Qan]\nMACaddress=01-02-03\n");
  EXPECT_EQ(ReadUpdateSettings(SettingsPathIn(dir_)).mac_address, "01-02-03");
  Write("[Qan]\nMACaddress=04-05-06\n");
  EXPECT_EQ(ReadUpdateSettings(SettingsPathIn(dir_)).mac_address, "04-05-06");
  std::filesystem::remove(SettingsPathIn(dir_));
  EXPECT_EQ(ReadUpdateSettings(SettingsPathIn(dir_)).mac_address, "ff-ff-ff-ff-ff-ff");
}

TEST_F(UpdateSettingsTest, SaysWhetherTheFileWasReadAndWhetherItNamesADevice) {
  const std::string path = SettingsPathIn(dir_);
  UpdateSettings settings = ReadUpdateSettings(path);
  EXPECT_FALSE(settings.file_read);
  EXPECT_FALSE(settings.names_device);
  EXPECT_FALSE(settings.too_large);

  // An empty address counts as naming no device, yet it is kept as empty text and not replaced by
  // the default.
  Write("[UPDATE]\nIPaddress=\n");
  settings = ReadUpdateSettings(path);
  EXPECT_TRUE(settings.file_read);
  EXPECT_FALSE(settings.names_device);
  EXPECT_EQ(settings.ip_address, "");

  Write("[UPDATE]\nIPaddress = 10.0.0.1\n");
  settings = ReadUpdateSettings(path);
  EXPECT_TRUE(settings.names_device);
  EXPECT_EQ(settings.ip_address, "10.0.0.1");

  // Too large to be a settings file: read as none, and said so.
  std::filesystem::resize_file(path, kMaxSettingsFileBytes + 1);
  settings = ReadUpdateSettings(path);
  EXPECT_FALSE(settings.file_read);
  EXPECT_TRUE(settings.too_large);
  EXPECT_FALSE(settings.names_device);
  EXPECT_EQ(settings.ip_address, "192.168.0.2");
}

TEST_F(UpdateSettingsTest, LongDirectoryPathWorks) {
  std::string deep = dir_;
  while (deep.size() < 600) deep += "/" + std::string(40, 'd');
  // The path is made long by many 40-character names, since a single name of that length would
  // exceed the usual limit of 255 bytes.
  std::filesystem::create_directories(deep);
  const std::string path = SettingsPathIn(deep);
  EXPECT_EQ(path, deep + "/update.ini");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the read below.
  std::ofstream(path) << "[UPDATE]\nPortNumber=40001\n";
  EXPECT_EQ(ReadUpdateSettings(path).port_number, "40001");
}

}  // namespace
}  // namespace ostrel
