// SocketLink on real loopback sockets: connect reports, frames and events, closes, restarts.
#include "link/socket_link.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/messages.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1, first octet most significant
constexpr int kGuardMs = 5000;              // hang guard only, never a speed goal

// An owned descriptor for the test's own sockets.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    Reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = -1;
  }

 private:
  int fd_;
};

Fd ListenOnLoopback(int backlog, uint16_t& port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(kLoopback);
  socklen_t length = sizeof(address);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(fd.get(), backlog) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return Fd();
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool WaitFor(int fd, short events) {
  pollfd entry{fd, events, 0};
  return poll(&entry, 1, kGuardMs) == 1;
}

Fd Accept(int listener) {
  if (!WaitFor(listener, POLLIN)) {
    return Fd();
  }
  return Fd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

void Write(const Fd& fd, const Bytes& bytes) {
  ASSERT_EQ(send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

// Reads until `count` bytes have come or the peer has closed; what arrived is returned.
Bytes Read(const Fd& fd, size_t count) {
  Bytes got;
  while (got.size() < count && WaitFor(fd.get(), POLLIN)) {
    uint8_t buffer[256];
    const ssize_t n = recv(fd.get(), buffer, sizeof(buffer), 0);
    if (n <= 0) {
      break;
    }
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

bool PeerClosed(const Fd& fd) {
  uint8_t byte = 0;
  return WaitFor(fd.get(), POLLIN) && recv(fd.get(), &byte, 1, 0) == 0;
}

class SocketLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = ListenOnLoopback(8, port_);
    ASSERT_GE(listener_.get(), 0);
    receive_ = link_.StartLink(controller_);
    ASSERT_NE(receive_, nullptr);
  }

  void Control(LinkControl code) {
    receive_->Post({WM_LINK_CONTROL, static_cast<uintptr_t>(code), 0});
  }

  void ExpectEvent(LinkEvent event) {
    const auto message = controller_.GetFor(std::chrono::milliseconds(kGuardMs));
    ASSERT_TRUE(message.has_value()) << "no WM_LINK_EVENT";
    EXPECT_EQ(message->message, WM_LINK_EVENT);
    EXPECT_EQ(message->wParam, static_cast<uintptr_t>(event));
  }

  // Connects the link to `port` and returns the server's end of the connection.
  Fd ConnectAndAccept() {
    link_.SetDeviceAddress(kLoopback);
    link_.SetDevicePort(port_);
    Control(LinkControl::kConnect);
    ExpectEvent(LinkEvent::kConnectedOrFrame);
    return Accept(listener_.get());
  }

  // The link drops its socket on the receive thread; wait for that with a hang guard.
  bool WaitUntilNoSocket() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (link_.CurrentSocket() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    return link_.CurrentSocket() == nullptr;
  }

  std::vector<Bytes> TakeAll() {
    std::vector<Bytes> frames;
    while (auto frame = link_.TakeFrame()) {
      frames.push_back(frame->bytes);
    }
    return frames;
  }

  Fd listener_;
  uint16_t port_ = 0;
  Mailbox controller_;
  SocketLink link_;
  Mailbox* receive_ = nullptr;
};

TEST_F(SocketLinkTest, ConnectReportsFinishedAndBothDirectionsCarryBytes) {
  const Fd server = ConnectAndAccept();
  ASSERT_GE(server.get(), 0);
  const auto socket = link_.CurrentSocket();
  ASSERT_NE(socket, nullptr);
  const Bytes request = {0xC0, 0x01, 0x02, 0x03, 0xC0};
  EXPECT_TRUE(socket->SendAll(request));
  EXPECT_EQ(Read(server, request.size()), request);
}

TEST_F(SocketLinkTest, SendLargerThanTheSocketBufferWaitsForRoomAndDeliversAll) {
  const Fd server = ConnectAndAccept();
  Bytes big(8 << 20);
  for (size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  }
  Bytes received;
  std::thread reader([&] { received = Read(server, big.size()); });
  EXPECT_TRUE(link_.CurrentSocket()->SendAll(big));
  reader.join();
  EXPECT_TRUE(received == big);
}

TEST_F(SocketLinkTest, EachFrameIsQueuedWithOneEvent) {
  const Fd server = ConnectAndAccept();
  Write(server, {0x11, 0xC0, 0x0A, 0x0B, 0xC0, 0xC0, 0x0D, 0x0E, 0xC0});
  ExpectEvent(LinkEvent::kConnectedOrFrame);
  ExpectEvent(LinkEvent::kConnectedOrFrame);
  EXPECT_EQ(TakeAll(), (std::vector<Bytes>{{0xC0, 0x0A, 0x0B, 0xC0}, {0xC0, 0x0D, 0x0E, 0xC0}}));
}

TEST_F(SocketLinkTest, EmptyFrameGivesAnEventButQueuesNothing) {
  const Fd server = ConnectAndAccept();
  Write(server, {0xC0, 0xC0});
  ExpectEvent(LinkEvent::kConnectedOrFrame);
  EXPECT_FALSE(link_.TakeFrame().has_value());
}

TEST_F(SocketLinkTest, FrameSplitAcrossTwoWritesArrivesWhole) {
  const Fd server = ConnectAndAccept();
  Write(server, {0xC0, 0x01, 0x02});
  // The first half has been read by now on any machine that is not very slow; it must not
  // count as a frame either way.
  EXPECT_FALSE(controller_.GetFor(100ms).has_value());
  Write(server, {0x03, 0xC0});
  ExpectEvent(LinkEvent::kConnectedOrFrame);
  EXPECT_EQ(TakeAll(), (std::vector<Bytes>{{0xC0, 0x01, 0x02, 0x03, 0xC0}}));
}

TEST_F(SocketLinkTest, MoreThanOneReadOfDataIsDrainedFrameByFrame) {
  const Fd server = ConnectAndAccept();
  std::vector<Bytes> sent;
  Bytes stream;
  for (uint8_t i = 0; i < 60; ++i) {
    Bytes frame(200, i);
    frame.front() = 0xC0;
    frame.back() = 0xC0;
    sent.push_back(frame);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  Write(server, stream);
  for (size_t i = 0; i < sent.size(); ++i) {
    ExpectEvent(LinkEvent::kConnectedOrFrame);
  }
  EXPECT_EQ(TakeAll(), sent);
}

TEST_F(SocketLinkTest, DataFollowedByPeerCloseIsReadBeforeTheQuietClose) {
  Fd server = ConnectAndAccept();
  Write(server, {0xC0, 0x42, 0xC0});
  server.Reset();
  ExpectEvent(LinkEvent::kConnectedOrFrame);
  EXPECT_EQ(TakeAll(), (std::vector<Bytes>{{0xC0, 0x42, 0xC0}}));
  EXPECT_TRUE(WaitUntilNoSocket());
  EXPECT_EQ(controller_.Size(), 0u);
}

TEST_F(SocketLinkTest, PeerCloseIsQuietAndLeavesNoSocket) {
  Fd server = ConnectAndAccept();
  const auto held = link_.CurrentSocket();
  server.Reset();
  EXPECT_TRUE(WaitUntilNoSocket());
  EXPECT_EQ(controller_.Size(), 0u);
  const Bytes frame = {0xC0, 0x01, 0xC0};
  EXPECT_FALSE(held->SendAll(frame));
}

TEST_F(SocketLinkTest, CloseOrderShutsTheConnectionAndFailsLaterSends) {
  const Fd server = ConnectAndAccept();
  const auto held = link_.CurrentSocket();
  ASSERT_NE(held, nullptr);
  Control(LinkControl::kClose);
  EXPECT_TRUE(PeerClosed(server));
  EXPECT_TRUE(WaitUntilNoSocket());
  const Bytes frame = {0xC0, 0x01, 0xC0};
  EXPECT_FALSE(held->SendAll(frame));
  EXPECT_EQ(controller_.Size(), 0u);
}

TEST_F(SocketLinkTest, ConnectWhileConnectedClosesTheOldConnection) {
  const Fd first = ConnectAndAccept();
  const auto old_socket = link_.CurrentSocket();
  const Fd second = ConnectAndAccept();
  ASSERT_GE(second.get(), 0);
  EXPECT_TRUE(PeerClosed(first));
  EXPECT_NE(link_.CurrentSocket(), old_socket);
  // The new connection starts outside a frame and carries frames as before.
  Write(second, {0xC0, 0x07, 0xC0});
  ExpectEvent(LinkEvent::kConnectedOrFrame);
  EXPECT_EQ(TakeAll(), (std::vector<Bytes>{{0xC0, 0x07, 0xC0}}));
}

TEST_F(SocketLinkTest, PartialFrameDoesNotLeakIntoTheNextConnection) {
  const Fd first = ConnectAndAccept();
  Write(first, {0xC0, 0x01, 0x02});
  EXPECT_FALSE(controller_.GetFor(100ms).has_value());
  const Fd second = ConnectAndAccept();
  Write(second, {0x03, 0xC0, 0x04, 0xC0});
  ExpectEvent(LinkEvent::kConnectedOrFrame);
  EXPECT_EQ(TakeAll(), (std::vector<Bytes>{{0xC0, 0x04, 0xC0}}));
}

TEST_F(SocketLinkTest, RefusedConnectIsReportedFinishedAndTheFirstSendFails) {
  uint16_t closed_port = 0;
  ListenOnLoopback(1, closed_port);  // bound, read and closed again at once
  ASSERT_NE(closed_port, 0);
  link_.SetDeviceAddress(kLoopback);
  link_.SetDevicePort(closed_port);
  Control(LinkControl::kConnect);
  ExpectEvent(LinkEvent::kConnectedOrFrame);
  const auto socket = link_.CurrentSocket();
  ASSERT_NE(socket, nullptr);
  const Bytes frame = {0xC0, 0x01, 0xC0};
  EXPECT_FALSE(socket->SendAll(frame));
}

TEST_F(SocketLinkTest, UnknownMessagesAndCodesAreIgnored) {
  receive_->Post({WM_LINK_EVENT, 0, 0});
  receive_->Post({WM_LINK_CONTROL, 4, 0});
  receive_->Post({WM_LINK_CONTROL, 5, 0});
  receive_->Post({WM_LINK_CONTROL, 99, 0});
  const Fd server = ConnectAndAccept();
  EXPECT_GE(server.get(), 0);
  EXPECT_EQ(controller_.Size(), 0u);
}

TEST_F(SocketLinkTest, StopLinkWithAnOpenConnectionClosesItAndJoins) {
  const Fd server = ConnectAndAccept();
  link_.StopLink();
  EXPECT_TRUE(PeerClosed(server));
  EXPECT_EQ(link_.CurrentSocket(), nullptr);
}

TEST_F(SocketLinkTest, StartLinkAgainAfterTheThreadEndedOnCloseAndEnd) {
  const Fd first = ConnectAndAccept();
  Control(LinkControl::kCloseAndEnd);
  EXPECT_TRUE(PeerClosed(first));
  // The old thread may still be on its way out; StartLink refuses until it has ended.
  Mailbox* again = nullptr;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
  while (again == nullptr && std::chrono::steady_clock::now() < end) {
    again = link_.StartLink(controller_);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_NE(again, nullptr);
  receive_ = again;
  const Fd second = ConnectAndAccept();
  Write(second, {0xC0, 0x09, 0xC0});
  ExpectEvent(LinkEvent::kConnectedOrFrame);
  EXPECT_EQ(TakeAll(), (std::vector<Bytes>{{0xC0, 0x09, 0xC0}}));
}

TEST(SocketLinkStartTest, SecondStartWhileRunningIsRefused) {
  Mailbox controller;
  SocketLink link;
  ASSERT_NE(link.StartLink(controller), nullptr);
  EXPECT_EQ(link.StartLink(controller), nullptr);
}

// A connect that the far end never completes. A listener whose accept queue is full drops
// new SYNs on Linux; where the system behaves otherwise the test is skipped.
TEST(SocketLinkTimeoutTest, PendingConnectIsReportedFinishedAfterTheTimeout) {
  uint16_t port = 0;
  const Fd listener = ListenOnLoopback(0, port);
  ASSERT_GE(listener.get(), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(kLoopback);
  std::vector<Fd> fillers;
  bool pending = false;
  for (int i = 0; i < 4 && !pending; ++i) {
    Fd probe(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    pollfd entry{probe.get(), POLLOUT, 0};
    pending = poll(&entry, 1, 300) == 0;
    fillers.push_back(std::move(probe));
  }
  if (!pending) {
    GTEST_SKIP() << "this system completes connects to a full listener";
  }

  Mailbox controller;
  SocketLink link(SocketLink::Options{50ms});
  Mailbox* receive = link.StartLink(controller);
  ASSERT_NE(receive, nullptr);
  link.SetDeviceAddress(kLoopback);
  link.SetDevicePort(port);
  receive->Post({WM_LINK_CONTROL, static_cast<uintptr_t>(LinkControl::kConnect), 0});
  const auto message = controller.GetFor(std::chrono::milliseconds(kGuardMs));
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->message, WM_LINK_EVENT);
  EXPECT_EQ(message->wParam, static_cast<uintptr_t>(LinkEvent::kConnectedOrFrame));
  const auto socket = link.CurrentSocket();
  ASSERT_NE(socket, nullptr);
  const Bytes frame = {0xC0, 0x01, 0xC0};
  EXPECT_FALSE(socket->SendAll(frame));
}

}  // namespace
}  // namespace ostrel
