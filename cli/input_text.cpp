// The whole text of a file the operator names, and how it is called in messages.
#include "cli/input_text.h"

namespace ostrel::cli {

bool ReadInputText(const std::string& path, size_t limit, std::string& text, std::string& error) {
  text.clear();
  return ReadInputChunks(
      path,
      [&](std::string_view chunk) {
        if (text.size() + chunk.size() > limit) {
          error = InputName(path) + ": " + LargerThan(limit);
          return false;
        }
        text.append(chunk);
        return true;
      },
      error);
}

std::string InputName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::string LargerThan(size_t limit) {
  return "larger than " + std::to_string(limit >> 20) + " MiB";
}

}  // namespace ostrel::cli
