// Reading a file the operator names and writing a sink that a stalled reader cannot hold:
// folders, pipes without a writer or a reader, and standard input left open for the rest.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "platform/named_input.h"
#include "platform/nonblocking_sink.h"
#include "platform/termination.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

std::string ReadToEnd(NamedInput& input) {
  std::string text;
  std::array<char, 3> buffer;  // smaller than the text: it comes in several pieces
  for (;;) {
    const std::optional<size_t> got = input.Read(buffer);
    if (!got || *got == 0) return text;
    text.append(buffer.data(), *got);
  }
}

TEST(NamedInput, AFileReadsToItsEndAndWhatIsNoFileIsNamedForWhatItIs) {
  support::TempDir dir;
  const std::string path = dir.File("list.txt");
  support::WriteFile(path, {'a', '\r', '\n', 0x1a, 'b', 0x00, 'c'});
  NamedInput file;
  ASSERT_EQ(file.Open(path), InputOpen::kOpened);
  EXPECT_EQ(ReadToEnd(file), std::string("a\r\n\x1a"
                                         "b\0c",
                                         7));

  NamedInput folder;
  EXPECT_EQ(folder.Open(dir.path()), InputOpen::kFolder);
  NamedInput missing;
  EXPECT_EQ(missing.Open(dir.File("none.txt")), InputOpen::kFailed);
  EXPECT_EQ(missing.Reason(), "No such file or directory");
}

TEST(NamedInput, ANamedPipeThatNobodyWritesOpensAtOnceAndReadsEmpty) {
  support::TempDir dir;
  const std::string fifo = dir.File("list.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  NamedInput input;
  ASSERT_EQ(input.Open(fifo), InputOpen::kOpened);
  std::array<char, 16> buffer;
  EXPECT_EQ(input.Read(buffer), 0u);
}

// Standard input is the program's, not the reader's: it stays open once the list is read.
TEST(NamedInput, StandardInputIsReadAndLeftOpen) {
  const int saved = ::dup(STDIN_FILENO);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ASSERT_EQ(::dup2(pipe_ends[0], STDIN_FILENO), STDIN_FILENO);
  ::close(pipe_ends[0]);
  ASSERT_EQ(::write(pipe_ends[1], "10.0.0.1\n", 9), 9);
  ::close(pipe_ends[1]);
  {
    NamedInput input;
    ASSERT_EQ(input.Open("-"), InputOpen::kOpened);
    EXPECT_EQ(ReadToEnd(input), "10.0.0.1\n");
  }
  EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}

TEST(NonBlockingSink, AFileTakesEveryByteAndWhatCannotBeWrittenIsRefusedAtOnce) {
  support::TempDir dir;
  const std::string path = dir.File("trace.txt");
  support::WriteFile(path, {'o', 'l', 'd', ' ', 't', 'e', 'x', 't'});
  {
    NonBlockingSink sink;
    ASSERT_EQ(sink.Open(path), SinkOpen::kOpened);
    EXPECT_EQ(sink.Write("one\r\ntwo\n", std::chrono::milliseconds(0)), SinkWrite::kWritten);
    EXPECT_TRUE(sink.Close());
    EXPECT_FALSE(sink.IsOpen());
  }
  const std::vector<uint8_t> written = support::ReadFile(path);
  EXPECT_EQ(std::string(written.begin(), written.end()), "one\r\ntwo\n");

  NonBlockingSink folder;
  EXPECT_EQ(folder.Open(dir.path()), SinkOpen::kFailed);
  EXPECT_EQ(folder.Reason(), "Is a directory");
  EXPECT_FALSE(folder.IsOpen());

  const std::string fifo = dir.File("trace.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  NonBlockingSink unread;
  EXPECT_EQ(unread.Open(fifo), SinkOpen::kNoReader);
}

// More than a pipe holds, to a reader that never takes any of it.
TEST(NonBlockingSink, AReaderThatTakesNothingStallsTheWriteOnlyForTheWait) {
  support::TempDir dir;
  const std::string fifo = dir.File("trace.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  NonBlockingSink sink;
  ASSERT_EQ(sink.Open(fifo), SinkOpen::kOpened);
  const std::string block(4 << 20, 'x');
  EXPECT_EQ(sink.Write(block, std::chrono::milliseconds(20)), SinkWrite::kStalled);
  EXPECT_TRUE(sink.Close());

  // A reader that has gone: the write fails with the system's words (the signal ignored, as
  // the programs ignore it).
  IgnoreBrokenPipes();
  ASSERT_EQ(sink.Open(fifo), SinkOpen::kOpened);
  ::close(reader);
  EXPECT_EQ(sink.Write(block, std::chrono::milliseconds(20)), SinkWrite::kFailed);
  EXPECT_EQ(sink.Reason(), "Broken pipe");
}

}  // namespace
}  // namespace ostrel
