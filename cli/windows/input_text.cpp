// Reading a file the operator names, piece by piece: a regular file, a pipe, or standard input.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/input_text.h"
#include "platform/utf8_path.h"

namespace ostrel::cli {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~Descriptor() {
    if (owned_ && fd_ >= 0) _close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

}  // namespace

bool ReadInputChunks(const std::string& path, const std::function<bool(std::string_view)>& take,
                     std::string& error) {
  const std::string name = InputName(path);
  std::error_code ignored;
  if (path != "-" && std::filesystem::is_directory(PathFromUtf8(path), ignored)) {
    error = name + ": is a folder, not a file";
    return false;
  }
  // Bytes as they are: the text mode of the C runtime would take CR LF apart and stop at a
  // Ctrl+Z. The lists' readers accept either line end.
  if (path == "-") _setmode(0, _O_BINARY);
  const Descriptor file(
      path == "-" ? 0 : _wopen(PathFromUtf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT),
      path != "-");
  if (file.get() < 0) {
    error = name + ": cannot be opened (" + std::strerror(errno) + ")";
    return false;
  }
  char buffer[65536];
  for (;;) {
    const int got = _read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      error = name + ": cannot be read (" + std::strerror(errno) + ")";
      return false;
    }
    if (got == 0) return true;
    if (!take(std::string_view(buffer, static_cast<size_t>(got)))) return false;
  }
}

}  // namespace ostrel::cli
