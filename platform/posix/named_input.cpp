// A file the operator names, read once from its start to its end.
#include "platform/named_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrel {

NamedInput::~NamedInput() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

InputOpen NamedInput::Open(const std::string& path) {
  if (owned_ && fd_ >= 0) ::close(fd_);
  owned_ = path != "-";
  // Opened without waiting: a named pipe with no writer would otherwise hold the open forever.
  fd_ = owned_ ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : STDIN_FILENO;
  if (fd_ < 0) {
    reason_ = std::strerror(errno);
    return InputOpen::kFailed;
  }
  struct stat status {};
  if (::fstat(fd_, &status) != 0 || S_ISDIR(status.st_mode)) return InputOpen::kFolder;
  // Reads wait again from here: a writer that is still producing the text is waited for.
  if (owned_) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }
  return InputOpen::kOpened;
}

std::optional<size_t> NamedInput::Read(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) {
      reason_ = std::strerror(errno);
      return std::nullopt;
    }
  }
}

}  // namespace ostrel
