// Whether a stream is a terminal, how large it is, and whether it takes escape sequences.
#pragma once

#include <cstdio>
#include <optional>

namespace ostrel {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

bool IsTerminal(std::FILE* stream);
std::optional<TerminalSize> SizeOfTerminal(std::FILE* stream);  // nullopt when not a terminal
// Lets the terminal interpret escape sequences (virtual-terminal mode on Windows); false when it
// cannot.
bool EnableTerminalEscapes(std::FILE* stream);  // POSIX: true for a terminal

}  // namespace ostrel
