// One owned TCP socket: sending whole frames and shutting down without signals.
#include "sim/tcp_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel {
namespace {

// How long a full send buffer may hold up one frame before the send counts as failed.
constexpr int kWritableTimeoutMs = 10000;

bool WaitWritable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  for (;;) {
    const int ready = poll(&entry, 1, kWritableTimeoutMs);
    if (ready > 0) {
      return true;
    }
    if (ready == 0 || errno != EINTR) {
      return false;
    }
  }
}

}  // namespace

TcpConnection::TcpConnection(int fd) : fd_(fd) {}

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool TcpConnection::SendAll(std::span<const uint8_t> bytes) {
  if (fd_ < 0) {
    return false;
  }
  while (!bytes.empty()) {
    if (shut_down_.load()) {
      return false;
    }
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes = bytes.subspan(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd_)) {
      continue;
    }
    return false;
  }
  // Every byte is with the system, which delivers it even if Shutdown runs now; a shutdown
  // racing the last send call must not turn a sent frame into a failed one.
  return true;
}

void TcpConnection::Shutdown() {
  shut_down_.store(true);
  if (fd_ >= 0) {
    shutdown(fd_, SHUT_RDWR);
  }
}

}  // namespace ostrel
