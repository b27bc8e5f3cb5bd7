// The bytes of a file the operator names, and how it is called in messages.
#include "cli/input_text.h"

#include <array>

#include "platform/named_input.h"

namespace ostrel::cli {

bool ReadInputChunks(const std::string& path, const std::function<bool(std::string_view)>& take,
                     std::string& error) {
  const std::string name = InputName(path);
  NamedInput input;
  switch (input.Open(path)) {
    case InputOpen::kOpened:
      break;
    case InputOpen::kFolder:
      error = name + ": is a folder, not a file";
      return false;
    case InputOpen::kFailed:
      error = name + ": cannot be opened (" + input.Reason() + ")";
      return false;
  }
  std::array<char, 65536> buffer;
  for (;;) {
    const std::optional<size_t> got = input.Read(buffer);
    if (!got) {
      error = name + ": cannot be read (" + input.Reason() + ")";
      return false;
    }
    if (*got == 0) return true;
    if (!take(std::string_view(buffer.data(), *got))) return false;
  }
}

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
