// A file the operator names, read once from its start to its end: a regular file, a pipe, or
// standard input.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace ostrel {

enum class InputOpen {
  kOpened,
  kFolder,  // a folder, or a file whose kind the system would not tell
  kFailed,  // Reason() says why
};

// Standard input is taken, not owned: it stays open after the reader is gone. Bytes come as
// they are, whatever the system's text mode would make of line ends.
class NamedInput {
 public:
  NamedInput() = default;
  ~NamedInput();
  NamedInput(const NamedInput&) = delete;
  NamedInput& operator=(const NamedInput&) = delete;

  // "-" is standard input; any other path is UTF-8. A named pipe that nobody writes opens at
  // once, and then reads as empty, rather than waiting for a writer.
  InputOpen Open(const std::string& path);
  // The bytes read into `buffer`, 0 at the end; nullopt on a read error, Reason() saying why.
  // A writer that is still producing the text is waited for.
  std::optional<size_t> Read(std::span<char> buffer);
  // The system's words for the latest failure, as the C library words them.
  const std::string& Reason() const { return reason_; }

 private:
  int fd_ = -1;  // the C runtime's descriptor on every system
  bool owned_ = false;
  std::string reason_;
};

}  // namespace ostrel
