// Whether a stream is a terminal and how large the terminal says it is.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace ostrel {
namespace {

// A pseudo-terminal whose window the test sizes, and the stream a program writes to it.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    screen_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (screen_ < 0 || ::grantpt(screen_) != 0 || ::unlockpt(screen_) != 0) return;
    program_ = std::fopen(::ptsname(screen_), "w");
  }
  ~PseudoTerminal() {
    if (program_ != nullptr) std::fclose(program_);
    if (screen_ >= 0) ::close(screen_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  std::FILE* Program() const { return program_; }
  bool Resize(unsigned short rows, unsigned short columns) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    return ::ioctl(screen_, TIOCSWINSZ, &size) == 0;
  }

 private:
  int screen_ = -1;
  std::FILE* program_ = nullptr;
};

TEST(Terminal, ATerminalSaysItsSizeAsTheWindowChanges) {
  PseudoTerminal terminal;
  ASSERT_NE(terminal.Program(), nullptr);
  EXPECT_TRUE(IsTerminal(terminal.Program()));
  EXPECT_TRUE(EnableTerminalEscapes(terminal.Program()));
  for (const auto& [rows, columns] : {std::pair<int, int>{25, 80}, {40, 132}, {3, 20}}) {
    ASSERT_TRUE(
        terminal.Resize(static_cast<unsigned short>(rows), static_cast<unsigned short>(columns)));
    const auto size = SizeOfTerminal(terminal.Program());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->rows, rows);
    EXPECT_EQ(size->columns, columns);
  }
  // A terminal that reports no size is taken at the size every terminal has.
  ASSERT_TRUE(terminal.Resize(0, 0));
  const auto unsized = SizeOfTerminal(terminal.Program());
  ASSERT_TRUE(unsized);
  EXPECT_EQ(unsized->rows, 24);
  EXPECT_EQ(unsized->columns, 80);
}

TEST(Terminal, AFileOrAPipeIsNoTerminal) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::FILE* pipe = ::fdopen(ends[1], "w");
  ASSERT_NE(pipe, nullptr);
  for (std::FILE* stream : {file, pipe}) {
    EXPECT_FALSE(IsTerminal(stream));
    EXPECT_FALSE(SizeOfTerminal(stream));
    EXPECT_FALSE(EnableTerminalEscapes(stream));
  }
  std::fclose(pipe);
  ::close(ends[0]);
  std::fclose(file);
}

}  // namespace
}  // namespace ostrel
