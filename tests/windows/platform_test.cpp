// The Windows implementations of the platform layer: UTF-8 file names, the operator's input
// and the trace's sink, the single-copy mutex, consoles, scratch folders, UTC time and the
// program's own name.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/named_input.h"
#include "platform/nonblocking_sink.h"
#include "platform/program_arguments.h"
#include "platform/raw_file.h"
#include "platform/scratch_folder.h"
#include "platform/single_instance.h"
#include "platform/terminal.h"
#include "platform/update_settings.h"
#include "platform/utc_time.h"
#include "platform/utf8_path.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

// Checks the platform layer against the real file system, devices and named locks. Paths travel as
// UTF-8 strings and go through PathFromUtf8 where a standard library call needs one. File tests
// put known bytes down with WriteBytes, whose binary mode keeps line ends untranslated, and read
// them back through RawFile, ReadRegularFile or ReadUpdateSettings. The lock, terminal, scratch
// folder and time tests stand alone and share no state with them.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// GoogleTest builds a new fixture object for each test, so files left in dir_ by one test are not
// seen through another's.
class WindowsFilesTest : public ::testing::Test {
 protected:
  support::TempDir dir_;
};

// Names that the system's code page cannot write: the narrow functions would not find them.
TEST_F(WindowsFilesTest, FileWithJapaneseNameOpensAndReadsItsBytes) {
  for (const std::string name : {"ファームウェア.bin", "更新 v3.bin", "données.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_.File(name);
    // The explicit length keeps the leading zero byte, which would otherwise end the literal at
    // once. CR LF and 0x1A are there because Windows text mode would translate the one and take
    // the other as end of file.
    const std::string bytes("\x00\x01\xFF\r\n\x1Arest", 10);
    WriteBytes(path, bytes);
    std::optional<RawFile> file = RawFile::Open(path);
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->size(), bytes.size());
    std::vector<uint8_t> read(bytes.size());
    ASSERT_TRUE(file->ReadExactly(0, read));
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
    std::vector<uint8_t> tail(4);
    // Six bytes come before the text, so offset 6 with 4 bytes ends exactly at the file's end.
    // Offset 8 with 4 bytes would need 12 of the 10, and must fail rather than give a short read.
    ASSERT_TRUE(file->ReadExactly(6, tail));
    EXPECT_EQ(std::string(tail.begin(), tail.end()), "rest");
    std::vector<uint8_t> beyond(4);
    EXPECT_FALSE(file->ReadExactly(8, beyond));
    EXPECT_EQ(ReadRegularFile(path, bytes.size()), bytes);
    // The limit is inclusive: 10 bytes pass with a limit of 10, while a limit of 9 gives no value
    // instead of a cut-off one.
    EXPECT_FALSE(ReadRegularFile(path, bytes.size() - 1).has_value());
  }
}

TEST_F(WindowsFilesTest, WritingToAnOpenFileIsNoticed) {
  const std::string path = dir_.File("画像.bin");
  WriteBytes(path, "first");
  std::optional<RawFile> file = RawFile::Open(path);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->Unchanged());
  // The temporary stream closes at the end of this statement, so the four added bytes are written
  // before Unchanged looks again. The append can only succeed if the open RawFile lets others
  // write.
  std::ofstream(PathFromUtf8(path), std::ios::binary | std::ios::app) << "more";
  EXPECT_FALSE(file->Unchanged());
}

// A folder opens as it does on Linux, and has nothing to read.
TEST_F(WindowsFilesTest, FoldersAndMissingFilesAreNoFile) {
  const std::optional<RawFile> folder = RawFile::Open(dir_.path());
  ASSERT_TRUE(folder.has_value());
  std::vector<uint8_t> byte(1);
  EXPECT_FALSE(folder->ReadExactly(0, byte));
  EXPECT_FALSE(ReadRegularFile(dir_.path(), 1024).has_value());
  EXPECT_FALSE(RawFile::Open(dir_.File("なし.bin")).has_value());
  EXPECT_FALSE(ReadRegularFile(dir_.File("なし.ini"), 1024).has_value());
  // A device, not a file: reading it would never end or never begin.
  EXPECT_FALSE(ReadRegularFile("CON", 1024).has_value());
}

// Bytes as they are, by their UTF-8 names: the C runtime's text mode would turn LF into CR LF
// on the way out and stop at the Ctrl+Z on the way in.
TEST_F(WindowsFilesTest, NamedInputAndSinkKeepTheBytesOfJapaneseNamedFiles) {
  const std::string path = dir_.File("一覧.txt");
  const std::string bytes(
      "a\r\nb\n\x1A"
      "c\x00"
      "d",
      9);
  NonBlockingSink sink;
  ASSERT_EQ(sink.Open(path), SinkOpen::kOpened);
  EXPECT_EQ(sink.Write(bytes, std::chrono::milliseconds(0)), SinkWrite::kWritten);
  EXPECT_TRUE(sink.Close());

  NamedInput input;
  ASSERT_EQ(input.Open(path), InputOpen::kOpened);
  std::string read;
  std::array<char, 4> buffer;
  for (std::optional<size_t> got; (got = input.Read(buffer)) && *got > 0;) {
    read.append(buffer.data(), *got);
  }
  EXPECT_EQ(read, bytes);

  NamedInput folder;
  EXPECT_EQ(folder.Open(dir_.path()), InputOpen::kFolder);
  NamedInput missing;
  EXPECT_EQ(missing.Open(dir_.File("なし.txt")), InputOpen::kFailed);
  EXPECT_EQ(missing.Reason(), "No such file or directory");
  NonBlockingSink nowhere;
  EXPECT_EQ(nowhere.Open(dir_.File("なし/trace.txt")), SinkOpen::kFailed);
  EXPECT_FALSE(nowhere.IsOpen());
}

// As a Windows editor saves it: CR LF line ends, a byte-order mark, a Japanese path inside.
TEST_F(WindowsFilesTest, SettingsWrittenOnWindowsReadTheSame) {
  const std::string folder = dir_.File("設定");
  std::filesystem::create_directory(PathFromUtf8(folder));
  const std::string path = SettingsPathIn(folder);
  WriteBytes(
      path,
      "\xEF\xBB\xBF[UPDATE]\r\nTYPE=0\r\nBOOT=C:\\ファーム\\boot.bin\r\n"
      "IPaddress=127.0.0.9 \r\nPortNumber=4000\r\n[Qan]\r\nMACaddress=00-11-22-33-44-55\r\n");
  const UpdateSettings settings = ReadUpdateSettings(path);
  EXPECT_EQ(settings.type, 0);
  EXPECT_EQ(settings.boot, "C:\\ファーム\\boot.bin");
  EXPECT_EQ(settings.ip_address, "127.0.0.9");
  EXPECT_EQ(settings.port_number, "4000");
  EXPECT_EQ(settings.mac_address, "00-11-22-33-44-55");
}

TEST(WindowsSingleCopyTest, SecondCopyIsRefusedUntilTheFirstLetsGo) {
  const std::string name =
      "ostrel-windows-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  std::optional<SingleInstanceLock> first = SingleInstanceLock::Acquire(name);
  ASSERT_TRUE(first.has_value());
  // Starts as the other reason, so the check below passes only if Acquire really wrote its answer.
  LockRefusal why = LockRefusal::kUnusable;
  // This attempt comes from the same process and thread as the holder, so the refusal cannot
  // depend on the holder being somebody else.
  EXPECT_FALSE(SingleInstanceLock::Acquire(name, &why).has_value());
  EXPECT_EQ(why, LockRefusal::kHeldByAnotherCopy);
  EXPECT_TRUE(SingleInstanceLock::Acquire(name + "-other").has_value());

  std::optional<SingleInstanceLock> moved = std::move(first);
  // After the move, first still contains a moved-from lock; destroying that must not release the
  // name, which now belongs to moved.
  first.reset();
  EXPECT_FALSE(SingleInstanceLock::Acquire(name).has_value());
  moved.reset();
  EXPECT_TRUE(SingleInstanceLock::Acquire(name).has_value());
  EXPECT_TRUE(LockFilePath(name).starts_with("Local\\" + name + "-"));
}

// What the tests' output goes to is a file or a pipe, never a console: no escape sequences
// and no size.
TEST(WindowsTerminalTest, FileIsNoTerminal) {
  support::TempDir dir;
  std::FILE* file = std::fopen(dir.File("out.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(IsTerminal(file));
  EXPECT_FALSE(SizeOfTerminal(file).has_value());
  EXPECT_FALSE(EnableTerminalEscapes(file));
  std::fclose(file);
  // The C runtime's _isatty also answers yes for character devices such as NUL, so that answer
  // alone would not pass here.
  std::FILE* device = std::fopen("NUL", "w");
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(IsTerminal(device));
  std::fclose(device);
}

TEST(WindowsScratchFolderTest, EachFolderIsNewAndEmpty) {
  std::set<std::string> made;
  for (int i = 0; i < 5; ++i) {
    std::string error;
    const std::optional<std::string> folder = MakeScratchFolder("ostrel-scratch-", error);
    ASSERT_TRUE(folder.has_value()) << error;
    EXPECT_TRUE(std::filesystem::is_empty(PathFromUtf8(*folder)));
    // The folders stay in place until the loop ends, so a repeated name would show up as a failed
    // insert.
    EXPECT_TRUE(made.insert(*folder).second);
  }
  // A plain remove is enough, as it deletes a directory only when it is empty.
  for (const std::string& folder : made) std::filesystem::remove(PathFromUtf8(folder));
}

TEST(WindowsUtcTimeTest, CalendarTimeIsUtc) {
  const std::tm epoch = UtcCalendarTime(0);
  // tm_year counts from 1900 and tm_mon from 0, so 70 is 1970, and below 126 is 2026 and 11 is
  // December. A local-time conversion west of Greenwich would give 69 here.
  EXPECT_EQ(epoch.tm_year, 70);
  EXPECT_EQ(epoch.tm_mday, 1);
  EXPECT_EQ(epoch.tm_hour, 0);
  // 2026-12-16 14:37:51
  const std::tm later = UtcCalendarTime(1797431871);
  EXPECT_EQ(later.tm_year, 126);
  EXPECT_EQ(later.tm_mon, 11);
  EXPECT_EQ(later.tm_mday, 16);
  EXPECT_EQ(later.tm_hour, 14);
  EXPECT_EQ(later.tm_min, 37);
  EXPECT_EQ(later.tm_sec, 51);
}

// A renamed copy is a program of its own, so the name is the file's, without ".exe".
TEST(WindowsProgramNameTest, IsTheExecutablesOwnName) {
  EXPECT_EQ(ExecutableName("elsewhere.exe"), "windows_unit_tests");
}

}  // namespace
}  // namespace ostrel
