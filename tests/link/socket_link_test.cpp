// SocketLink on a real event loop against loopback sockets: connects, frames, sends, closes.
#include "link/socket_link.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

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
  std::vector<uint8_t> buffer(65536);
  while (got.size() < count && WaitFor(fd.get(), POLLIN)) {
    const ssize_t n = recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (n <= 0) {
      break;
    }
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
  }
  return got;
}

bool PeerClosed(const Fd& fd) {
  uint8_t byte = 0;
  return WaitFor(fd.get(), POLLIN) && recv(fd.get(), &byte, 1, 0) == 0;
}

// Records what the link reports; a test may act from inside a frame report.
class RecordingListener : public LinkListener {
 public:
  void OnLinkConnected() override { ++connects; }
  void OnLinkFrame(std::span<const uint8_t> wire_frame) override {
    frames.emplace_back(wire_frame.begin(), wire_frame.end());
    if (on_frame) on_frame();
  }

  int connects = 0;
  std::vector<Bytes> frames;
  std::function<void()> on_frame;
};

class SocketLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = ListenOnLoopback(8, port_);
    ASSERT_GE(listener_.get(), 0);
  }

  void TearDown() override {
    link_->Detach();
    RunOut();
  }

  // Runs the loop until `done` holds; false when the guard ran out or the loop has no work.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds guard = std::chrono::milliseconds(kGuardMs)) {
    const auto end = std::chrono::steady_clock::now() + guard;
    while (!done() && std::chrono::steady_clock::now() < end) {
      if (io_.run_one_for(10ms) == 0 && io_.stopped()) {
        io_.restart();
        if (io_.poll() == 0) break;
      }
    }
    return done();
  }

  // Runs every handler there is; returns once the link waits for nothing any more.
  void RunOut() {
    io_.restart();
    io_.run_for(std::chrono::milliseconds(kGuardMs));
    EXPECT_TRUE(io_.stopped()) << "the link still waits for something";
    io_.restart();
  }

  // Connects the link to the listener and returns the server's end of the connection, with
  // the link's read the only thing the loop waits for.
  Fd ConnectAndAccept() {
    const int before = events_.connects;
    EXPECT_TRUE(link_->Connect(kLoopback, port_));
    EXPECT_TRUE(RunUntil([&] { return events_.connects == before + 1; }));
    io_.poll();
    return Accept(listener_.get());
  }

  // Waits until the link has taken one read off its socket.
  void RunOneRead() { EXPECT_EQ(io_.run_one_for(std::chrono::milliseconds(kGuardMs)), 1u); }

  Fd listener_;
  uint16_t port_ = 0;
  asio::io_context io_;
  RecordingListener events_;
  std::shared_ptr<SocketLink> link_ = std::make_shared<SocketLink>(io_, events_, 21000ms);
};

TEST_F(SocketLinkTest, ConnectReportsOnceAndBothDirectionsCarryBytes) {
  const Fd server = ConnectAndAccept();
  ASSERT_GE(server.get(), 0);
  EXPECT_EQ(events_.connects, 1);
  const Bytes request = {0xC0, 0x01, 0x02, 0x03, 0xC0};
  EXPECT_TRUE(link_->Send(request));
  EXPECT_EQ(Read(server, request.size()), request);
  Write(server, {0xC0, 0x04, 0xC0});
  ASSERT_TRUE(RunUntil([&] { return !events_.frames.empty(); }));
  EXPECT_EQ(events_.frames, (std::vector<Bytes>{{0xC0, 0x04, 0xC0}}));
  EXPECT_EQ(events_.connects, 1);
}

TEST_F(SocketLinkTest, RefusedConnectIsReportedAndTheFirstSendFails) {
  uint16_t closed_port = 0;
  ListenOnLoopback(1, closed_port);  // bound, read and closed again at once
  ASSERT_NE(closed_port, 0);
  ASSERT_TRUE(link_->Connect(kLoopback, closed_port));
  ASSERT_TRUE(RunUntil([&] { return events_.connects == 1; }));
  const Bytes frame = {0xC0, 0x01, 0xC0};
  EXPECT_FALSE(link_->Send(frame));
  RunOut();
  EXPECT_EQ(events_.connects, 1);
  EXPECT_TRUE(events_.frames.empty());
}

// A connect that the far end never completes. A listener whose accept queue is full drops
// new SYNs on Linux; where the system behaves otherwise the test is skipped.
TEST_F(SocketLinkTest, PendingConnectIsReportedAfterItsTimeOutAndTheFirstSendFails) {
  uint16_t port = 0;
  const Fd full = ListenOnLoopback(0, port);
  ASSERT_GE(full.get(), 0);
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
  link_ = std::make_shared<SocketLink>(io_, events_, 50ms);
  ASSERT_TRUE(link_->Connect(kLoopback, port));
  ASSERT_TRUE(RunUntil([&] { return events_.connects == 1; }));
  const Bytes frame = {0xC0, 0x01, 0xC0};
  EXPECT_FALSE(link_->Send(frame));
}

TEST_F(SocketLinkTest, FramesOfOneReadAreReportedInOrder) {
  const Fd server = ConnectAndAccept();
  // Bytes before the first delimiter are no frame; C0 C0 is one.
  Write(server, {0x11, 0xC0, 0x0A, 0x0B, 0xC0, 0xC0, 0xC0, 0xC0, 0x0D, 0x0E, 0xC0});
  ASSERT_TRUE(RunUntil([&] { return events_.frames.size() == 3; }));
  EXPECT_EQ(events_.frames,
            (std::vector<Bytes>{{0xC0, 0x0A, 0x0B, 0xC0}, {0xC0, 0xC0}, {0xC0, 0x0D, 0x0E, 0xC0}}));
}

TEST_F(SocketLinkTest, FrameSplitAcrossReadsArrivesWhole) {
  const Fd server = ConnectAndAccept();
  Write(server, {0xC0, 0x01, 0x02});
  RunOneRead();
  EXPECT_TRUE(events_.frames.empty()) << "half a frame is no frame";
  Write(server, {0x03, 0xC0});
  ASSERT_TRUE(RunUntil([&] { return !events_.frames.empty(); }));
  EXPECT_EQ(events_.frames, (std::vector<Bytes>{{0xC0, 0x01, 0x02, 0x03, 0xC0}}));
}

TEST_F(SocketLinkTest, StreamLongerThanOneReadIsDeliveredFrameByFrame) {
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
  ASSERT_TRUE(RunUntil([&] { return events_.frames.size() == sent.size(); }));
  EXPECT_EQ(events_.frames, sent);
}

TEST_F(SocketLinkTest, OverlongFrameIsDroppedAndReadingResynchronises) {
  const Fd server = ConnectAndAccept();
  Bytes stream{0xC0};
  stream.insert(stream.end(), 3000, 0x55);
  stream.push_back(0xC0);
  const Bytes longest_kept = [] {
    Bytes frame(1023, 0x66);
    frame.front() = 0xC0;
    frame.back() = 0xC0;
    return frame;
  }();
  stream.insert(stream.end(), {0xC0, 0x01, 0xC0});
  stream.insert(stream.end(), longest_kept.begin(), longest_kept.end());
  Write(server, stream);
  ASSERT_TRUE(RunUntil([&] { return events_.frames.size() == 2; }));
  EXPECT_EQ(events_.frames, (std::vector<Bytes>{{0xC0, 0x01, 0xC0}, longest_kept}));
}

TEST_F(SocketLinkTest, CloseStopsReportsAndLaterSendsFail) {
  for (const bool detach : {false, true}) {
    SCOPED_TRACE(detach ? "detach" : "close");
    events_.frames.clear();
    const Fd server = ConnectAndAccept();
    const int connects = events_.connects;
    // On loopback the frame is in the link's socket once the write returns; the loop has not
    // run the read yet.
    Write(server, {0xC0, 0x01, 0xC0});
    if (detach) {
      link_->Detach();
    } else {
      link_->Close();
    }
    EXPECT_TRUE(PeerClosed(server));
    RunOut();
    EXPECT_TRUE(events_.frames.empty());
    EXPECT_EQ(events_.connects, connects);
    const Bytes frame = {0xC0, 0x02, 0xC0};
    EXPECT_FALSE(link_->Send(frame));
  }
}

TEST_F(SocketLinkTest, FrameThatEndsTheConnectionDropsTheRestOfItsRead) {
  for (const bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "connect anew" : "close");
    events_.frames.clear();
    const Fd server = ConnectAndAccept();
    const int connects = events_.connects;
    events_.on_frame = [&] {
      events_.on_frame = nullptr;
      if (reconnect) {
        EXPECT_TRUE(link_->Connect(kLoopback, port_));
      } else {
        link_->Close();
      }
    };
    Write(server, {0xC0, 0x01, 0xC0, 0xC0, 0x02, 0xC0});
    ASSERT_TRUE(RunUntil([&] { return !events_.frames.empty(); }));
    if (reconnect) {
      ASSERT_TRUE(RunUntil([&] { return events_.connects == connects + 1; }));
      const Fd second = Accept(listener_.get());
      ASSERT_GE(second.get(), 0);
      Write(second, {0xC0, 0x03, 0xC0});
      ASSERT_TRUE(RunUntil([&] { return events_.frames.size() == 2; }));
      EXPECT_EQ(events_.frames, (std::vector<Bytes>{{0xC0, 0x01, 0xC0}, {0xC0, 0x03, 0xC0}}));
      link_->Close();
    }
    RunOut();
    EXPECT_EQ(events_.frames.front(), (Bytes{0xC0, 0x01, 0xC0}));
    EXPECT_EQ(events_.frames.size(), reconnect ? 2u : 1u);
  }
}

TEST_F(SocketLinkTest, PeerCloseAfterDataDeliversTheDataThenFailsTheNextSend) {
  Fd server = ConnectAndAccept();
  Write(server, {0xC0, 0x42, 0xC0});
  server.Reset();
  // The link stops reading once the peer has gone: the loop runs out of work.
  RunOut();
  EXPECT_EQ(events_.frames, (std::vector<Bytes>{{0xC0, 0x42, 0xC0}}));
  EXPECT_EQ(events_.connects, 1) << "a peer's close is reported by nothing but the next send";
  const Bytes frame = {0xC0, 0x01, 0xC0};
  EXPECT_FALSE(link_->Send(frame));
}

TEST_F(SocketLinkTest, ConnectWhileConnectedClosesTheOldConnectionAndItsPartialFrame) {
  const Fd first = ConnectAndAccept();
  Write(first, {0xC0, 0x01, 0x02});
  RunOneRead();
  const Fd second = ConnectAndAccept();
  ASSERT_GE(second.get(), 0);
  EXPECT_TRUE(PeerClosed(first));
  // The new connection starts outside a frame.
  Write(second, {0x03, 0xC0, 0x04, 0xC0});
  ASSERT_TRUE(RunUntil([&] { return !events_.frames.empty(); }));
  EXPECT_EQ(events_.frames, (std::vector<Bytes>{{0xC0, 0x04, 0xC0}}));
  EXPECT_EQ(events_.connects, 2);
}

TEST_F(SocketLinkTest, FullSendBufferQueuesTheRestAndDeliversItInOrder) {
  const Fd server = ConnectAndAccept();
  // Far more than the socket buffers hold while nobody reads: the first send leaves a rest,
  // and the later ones queue behind it.
  std::vector<Bytes> frames;
  Bytes all;
  for (int n = 0; n < 8; ++n) {
    Bytes frame(4 << 20);
    for (size_t i = 0; i < frame.size(); ++i) {
      frame[i] = static_cast<uint8_t>(i * 7 + (i >> 11) + n * 13);
    }
    all.insert(all.end(), frame.begin(), frame.end());
    frames.push_back(std::move(frame));
  }
  for (const Bytes& frame : frames) {
    ASSERT_TRUE(link_->Send(frame));
  }
  frames.clear();  // the link keeps its own copy of what it could not hand over
  std::atomic<bool> done = false;
  Bytes received;
  std::thread reader([&] {
    received = Read(server, all.size());
    done = true;
  });
  const bool all_read = RunUntil([&] { return done.load(); }, 60s);
  reader.join();
  EXPECT_TRUE(all_read);
  EXPECT_EQ(received.size(), all.size());
  EXPECT_TRUE(received == all);
}

}  // namespace
}  // namespace ostrel
