// A file the operator names, read once from its start to its end, through the C runtime's
// descriptors, opened by its UTF-8 name.
#include "platform/named_input.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/utf8_path.h"

namespace ostrel {

NamedInput::~NamedInput() {
  if (owned_ && fd_ >= 0) _close(fd_);
}

// The runtime opens no folder; it is named for what it is before the open would fail on it.
InputOpen NamedInput::Open(const std::string& path) {
  if (owned_ && fd_ >= 0) _close(fd_);
  owned_ = path != "-";
  std::error_code ignored;
  if (owned_ && std::filesystem::is_directory(PathFromUtf8(path), ignored)) {
    fd_ = -1;
    return InputOpen::kFolder;
  }
  // Bytes as they are: the text mode of the C runtime would take CR LF apart and stop at a
  // Ctrl+Z.
  if (!owned_) _setmode(0, _O_BINARY);
  fd_ = owned_ ? _wopen(PathFromUtf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT) : 0;
  if (fd_ < 0) {
    reason_ = std::strerror(errno);
    return InputOpen::kFailed;
  }
  return InputOpen::kOpened;
}

std::optional<size_t> NamedInput::Read(std::span<char> buffer) {
  const int got =
      _read(fd_, buffer.data(), static_cast<unsigned>(std::min<size_t>(buffer.size(), 1u << 30)));
  if (got >= 0) return static_cast<size_t>(got);
  reason_ = std::strerror(errno);
  return std::nullopt;
}

}  // namespace ostrel
