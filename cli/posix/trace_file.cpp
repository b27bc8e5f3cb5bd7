// The --trace file on a descriptor that never holds the run for long.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "cli/trace_writer.h"

namespace ostrel::cli {
namespace {

// The longest a reader that takes nothing may hold the run.
constexpr int kStallMilliseconds = 2000;

}  // namespace

bool TraceWriter::Open(const std::string& path) {
  path_ = path;
  // Without waiting: a named pipe that nobody reads is refused at once instead of holding the
  // open forever. Writes to anything but a regular file keep from waiting too; Flush bounds
  // the wait for a slow reader itself.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd_ < 0) {
    error_ = path + ": " + (errno == ENXIO ? "a pipe that nobody reads" : std::strerror(errno));
    return false;
  }
  return true;
}

void TraceWriter::Flush() {
  size_t done = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStallMilliseconds);
  while (fd_ >= 0 && done < pending_.size()) {
    const ssize_t wrote = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (wrote > 0) {
      done += static_cast<size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd ready{fd_, POLLOUT, 0};
      if (left > 0 && ::poll(&ready, 1, static_cast<int>(left)) >= 0) continue;
      GiveUp("the reader took nothing for " + std::to_string(kStallMilliseconds / 1000) + " s");
      break;
    }
    GiveUp(wrote < 0 ? std::strerror(errno) : "nothing was written");
  }
  pending_.clear();
}

// The run matters more than its trace: from here on frames are no longer written.
void TraceWriter::GiveUp(const std::string& why) {
  failed_ = true;
  if (error_.empty()) error_ = path_ + ": " + why;
  ::close(fd_);
  fd_ = -1;
}

bool TraceWriter::Close() {
  if (fd_ < 0) return !failed_;
  Flush();
  if (fd_ >= 0) {
    if (::close(fd_) != 0) {
      failed_ = true;
      if (error_.empty()) error_ = path_ + ": " + std::strerror(errno);
    }
    fd_ = -1;
  }
  return !failed_;
}

}  // namespace ostrel::cli
