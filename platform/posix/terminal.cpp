// Whether a stream is a terminal, how large it is, and whether it takes escape sequences.
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace ostrel {

bool IsTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) == 1; }

// A terminal that reports no size (a serial line, some emulators) is taken as 80 by 24, the
// size every terminal can show.
std::optional<TerminalSize> SizeOfTerminal(std::FILE* stream) {
  if (!IsTerminal(stream)) return std::nullopt;
  winsize size{};
  TerminalSize result{80, 24};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0) result.columns = size.ws_col;
    if (size.ws_row > 0) result.rows = size.ws_row;
  }
  return result;
}

bool EnableTerminalEscapes(std::FILE* stream) { return IsTerminal(stream); }

}  // namespace ostrel
