// The simulator's TCP stream socket, owned; safe to send on from one thread while another shuts it
// down.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace ostrel {

class TcpConnection {
 public:
  explicit TcpConnection(int fd);
  ~TcpConnection();  // closes the descriptor
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  int fd() const { return fd_; }
  // Hands every byte to the socket, one send call where the socket takes it all;
  // false on any error (never raises SIGPIPE). Fails once Shutdown has run before a byte
  // could be handed over; true once every byte was.
  bool SendAll(std::span<const uint8_t> bytes);
  // Shuts both directions down; the descriptor is closed only with the object.
  void Shutdown();

 private:
  int fd_;
  std::atomic<bool> shut_down_{false};
};

}  // namespace ostrel
