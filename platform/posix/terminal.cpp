// Whether a standard stream is a terminal, and its size.
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace ostrel {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

std::optional<TerminalSize> SizeOfTerminal(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

// Terminals here take escape sequences as they come.
bool EnableTerminalEscapes(std::FILE* stream) { return IsTerminal(stream); }

}  // namespace ostrel
