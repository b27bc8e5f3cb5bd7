// A path that the program holds as UTF-8 text, for the standard library's file functions.
#pragma once

#include <filesystem>
#include <string_view>

namespace ostrel {

// A narrow string would be read in the system's code page on Windows, which cannot hold most
// Japanese file names; as UTF-8 it means the same file everywhere.
inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace ostrel
