// Whether a standard stream is a terminal, its size, and its escape sequences.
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
// Lets the terminal interpret escape sequences (virtual-terminal mode on Windows); false when
// it cannot.
bool EnableTerminalEscapes(std::FILE* stream);

}  // namespace ostrel
