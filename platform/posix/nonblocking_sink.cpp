// A file, pipe or terminal written without its reader holding the writer up for long.
#include "platform/nonblocking_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrel {

SinkOpen NonBlockingSink::Open(const std::string& path) {
  Close();
  // Without waiting: a named pipe that nobody reads is refused at once instead of holding the
  // open forever. Writes to anything but a regular file keep from waiting too; Write bounds
  // the wait for a slow reader itself.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd_ >= 0) return SinkOpen::kOpened;
  if (errno == ENXIO) return SinkOpen::kNoReader;
  reason_ = std::strerror(errno);
  return SinkOpen::kFailed;
}

SinkWrite NonBlockingSink::Write(std::string_view bytes, std::chrono::milliseconds stall) {
  const auto deadline = std::chrono::steady_clock::now() + stall;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
      continue;
    }
    if (wrote == 0) return SinkWrite::kRefused;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      reason_ = std::strerror(errno);
      return SinkWrite::kFailed;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd ready{fd_, POLLOUT, 0};
    if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) < 0) return SinkWrite::kStalled;
  }
  return SinkWrite::kWritten;
}

bool NonBlockingSink::Close() {
  if (fd_ < 0) return true;
  const bool closed = ::close(fd_) == 0;
  if (!closed) reason_ = std::strerror(errno);
  fd_ = -1;
  return closed;
}

}  // namespace ostrel
