// An owned blocking TCP socket for the benchmarks' own plain clients and echo threads: whole
// sends that never raise SIGPIPE.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <span>

namespace ostrel::bench {

class BlockingSocket {
 public:
  explicit BlockingSocket(int fd) : fd_(fd) {}
  ~BlockingSocket() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  BlockingSocket(const BlockingSocket&) = delete;
  BlockingSocket& operator=(const BlockingSocket&) = delete;

  int fd() const { return fd_; }

  // False on any error, or once Shutdown has run before every byte was handed over.
  bool SendAll(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      if (fd_ < 0 || shut_down_.load()) {
        return false;
      }
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        bytes = bytes.subspan(static_cast<size_t>(sent));
      } else if (!(sent < 0 && errno == EINTR)) {
        return false;
      }
    }
    return true;
  }

  // Both directions; a thread blocked on the socket returns. Closed only with the object.
  void Shutdown() {
    shut_down_.store(true);
    if (fd_ >= 0) {
      shutdown(fd_, SHUT_RDWR);
    }
  }

 private:
  int fd_;
  std::atomic<bool> shut_down_{false};
};

}  // namespace ostrel::bench
