// A new folder in the user's temporary folder.
#include "platform/scratch_folder.h"

#include <windows.h>

#include <random>

#include "platform/windows/wide_text.h"

namespace ostrel {

// CreateDirectoryW fails on a name that exists, so a folder that is made is new; the user's
// temporary folder is private to the user already.
std::optional<std::string> MakeScratchFolder(std::string_view prefix, std::string& error) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) {
    error = "the temporary folder is not known";
    return std::nullopt;
  }
  const std::string base = Utf8FromWide(std::wstring_view(temp, length)) + std::string(prefix);
  std::random_device seed;
  std::mt19937_64 random(seed());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = base;
    for (int i = 0; i < 8; ++i) path += kLetters[random() % (sizeof kLetters - 1)];
    if (CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  error = "cannot make a folder in " + Utf8FromWide(std::wstring_view(temp, length));
  return std::nullopt;
}

}  // namespace ostrel
