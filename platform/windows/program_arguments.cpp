// The program's command line from the wide one: the narrow argv holds the system's code page,
// in which most Japanese file names cannot be written.
#include "platform/program_arguments.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <filesystem>

#include "platform/utf8_path.h"
#include "platform/windows/wide_text.h"

namespace ostrel {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::string ExecutableName(const char* argv0) {
  // The longest path the system has; a name that fills the buffer may have been cut.
  std::wstring file(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
  if (length == 0 || length >= file.size()) {
    return Utf8FromWide(PathFromUtf8(argv0 != nullptr ? argv0 : "").stem().wstring());
  }
  file.resize(length);
  return Utf8FromWide(std::filesystem::path(file).stem().wstring());
}

}  // namespace ostrel
