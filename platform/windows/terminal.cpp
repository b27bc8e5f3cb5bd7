// Whether a standard stream is a console, its size, and its escape sequences.
#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

namespace ostrel {
namespace {

// The console behind a stream; nothing for a file or a pipe, even when _isatty would say
// otherwise (the NUL device counts as a character device there).
HANDLE ConsoleOf(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0 || !_isatty(descriptor)) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

}  // namespace

bool IsTerminal(std::FILE* stream) { return ConsoleOf(stream) != nullptr; }

std::optional<TerminalSize> SizeOfTerminal(std::FILE* stream) {
  const HANDLE console = ConsoleOf(stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == nullptr || !GetConsoleScreenBufferInfo(console, &info)) return std::nullopt;
  // The window, not the buffer: the buffer keeps thousands of lines of history.
  return TerminalSize{info.srWindow.Right - info.srWindow.Left + 1,
                      info.srWindow.Bottom - info.srWindow.Top + 1};
}

// Consoles before Windows 10 know no escape sequences and refuse the mode; the caller then
// writes plain lines. Text goes out as UTF-8 either way.
bool EnableTerminalEscapes(std::FILE* stream) {
  const HANDLE console = ConsoleOf(stream);
  DWORD mode = 0;
  if (console == nullptr || !GetConsoleMode(console, &mode)) return false;
  SetConsoleOutputCP(CP_UTF8);
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace ostrel
