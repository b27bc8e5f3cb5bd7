// Reading a file the operator names, piece by piece: a regular file, a pipe, or standard input.
#include "cli/input_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrel::cli {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~Descriptor() {
    if (owned_ && fd_ >= 0) ::close(fd_);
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
  // Opened without waiting: a named pipe with no writer would otherwise hold the open forever.
  const Descriptor file(
      path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK),
      path != "-");
  if (file.get() < 0) {
    error = name + ": cannot be opened (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || S_ISDIR(status.st_mode)) {
    error = name + ": is a folder, not a file";
    return false;
  }
  // Reads wait again from here: a writer that is still producing the text is waited for.
  if (path != "-") {
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = name + ": cannot be read (" + std::strerror(errno) + ")";
      return false;
    }
    if (got == 0) return true;
    if (!take(std::string_view(buffer, static_cast<size_t>(got)))) return false;
  }
}

}  // namespace ostrel::cli
