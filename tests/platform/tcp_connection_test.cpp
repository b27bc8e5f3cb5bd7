// A send that handed every byte over is a sent frame, even when the connection is shut down
// the moment the peer has read it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <thread>

#include "platform/tcp_connection.h"

namespace ostrel {
namespace {

// The receive thread shuts the connection down as soon as the device has closed, which on a
// fast link is right after the device read the request; the send must still count.
TEST(TcpConnectionSend, BytesThePeerReceivedWereSentEvenIfShutDownRightAfter) {
  constexpr int kRounds = 3000;
  const std::array<uint8_t, 57> frame{0xC0, 0x01, 0x02, 0xC0};
  int delivered_but_failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    TcpConnection connection(fds[0]);
    std::thread peer([&connection, fd = fds[1]] {
      uint8_t byte = 0;
      if (recv(fd, &byte, 1, 0) == 1) connection.Shutdown();
    });
    const bool sent = connection.SendAll(frame);
    peer.join();
    uint8_t rest[64];
    const bool arrived =
        recv(fds[1], rest, sizeof(rest), MSG_DONTWAIT) == static_cast<ssize_t>(frame.size() - 1);
    close(fds[1]);
    if (arrived && !sent) ++delivered_but_failed;
  }
  EXPECT_EQ(delivered_but_failed, 0) << "of " << kRounds << " rounds";
}

TEST(TcpConnectionSend, FailsOnceShutDown) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  TcpConnection connection(fds[0]);
  connection.Shutdown();
  const std::array<uint8_t, 2> frame{0xC0, 0xC0};
  EXPECT_FALSE(connection.SendAll(frame));
  close(fds[1]);
}

}  // namespace
}  // namespace ostrel
