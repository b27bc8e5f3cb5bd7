// The poll loop that stands in for asynchronous socket notifications.
#include "link/readiness_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/messages.h"

namespace ostrel {
namespace {

// Rounded up, so that 0.3 ms left gives 1 and poll does not spin on 0 before the deadline; a past
// deadline gives 0, as poll takes a negative time-out as endless.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Writability only tells that a non-blocking connect has ended; SO_ERROR tells how, with 0 for
// success.
bool ConnectSucceeded(int fd) {
  int error = 0;
  socklen_t length = sizeof(error);
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

// The loop thread polls and reads wake_fd_, so it is joined before the descriptor is closed.
ReadinessLoop::~ReadinessLoop() {
  RequestStop();
  Join();
  if (wake_fd_ >= 0) {
    close(wake_fd_);
  }
}

// A loop that was asked to stop must also be joined before it can start again, as its thread stays
// joinable until then.
bool ReadinessLoop::Start(Mailbox& receiver) {
  if (thread_.joinable()) {
    return false;
  }
  if (wake_fd_ < 0) {
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
      return false;
    }
  }
  {
    std::lock_guard lock(mutex_);
    receiver_ = &receiver;
    connection_.reset();
    phase_ = Phase::kIdle;
    read_pending_ = false;
    // Notices still queued from an earlier run no longer match.
    ++tag_;
    stopping_ = false;
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ReadinessLoop::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    connection_.reset();
  }
  // An idle loop polls without a time-out and would not see stopping_ unless woken.
  Wake();
}

void ReadinessLoop::Join() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

intptr_t ReadinessLoop::WatchConnect(std::shared_ptr<TcpConnection> connection,
                                     std::chrono::milliseconds connect_timeout) {
  intptr_t tag = 0;
  {
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
    phase_ = Phase::kConnecting;
    connect_deadline_ = std::chrono::steady_clock::now() + connect_timeout;
    read_pending_ = false;
    // The new tag makes Run discard whatever its current poll returns for the previous connection
    // and build its poll set afresh.
    tag = ++tag_;
  }
  Wake();
  return tag;
}

intptr_t ReadinessLoop::Forget() {
  intptr_t tag = 0;
  {
    std::lock_guard lock(mutex_);
    connection_.reset();
    phase_ = Phase::kIdle;
    read_pending_ = false;
    // With tag 4 watched, this returns 5 and the next WatchConnect 6, so no connection ever has 5.
    tag = ++tag_;
  }
  Wake();
  return tag;
}

void ReadinessLoop::ReadDone(intptr_t tag) {
  {
    std::lock_guard lock(mutex_);
    // A late call for a replaced connection must not clear the pending read of the current one.
    if (tag != tag_) {
      return;
    }
    read_pending_ = false;
  }
  Wake();
}

// The eventfd keeps its count until read, so a wake that comes between Run's unlock and its poll
// is not lost, and several wakes merge into one.
void ReadinessLoop::Wake() {
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof(one));
  }
}

// Called with mutex_ held and after Run has compared tags, so tag_ is still that of the connection
// the event came from.
void ReadinessLoop::Notify(uint32_t control_code) {
  receiver_->Post({WM_LINK_CONTROL, control_code, tag_});
}

void ReadinessLoop::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The copy keeps the descriptor open while it is polled, even if the receive thread
    // drops the connection meanwhile.
    const std::shared_ptr<TcpConnection> connection = connection_;
    const Phase phase = phase_;
    const intptr_t tag = tag_;
    const auto deadline = connect_deadline_;

    // poll skips an entry whose descriptor is -1 and leaves its revents 0.
    pollfd entries[2] = {{wake_fd_, POLLIN, 0}, {-1, 0, 0}};
    int timeout_ms = -1;
    if (connection && phase == Phase::kConnecting) {
      entries[1] = {connection->fd(), POLLOUT, 0};
      timeout_ms = MillisecondsUntil(deadline);
    } else if (connection && phase == Phase::kConnected && !read_pending_) {
      // Left out while a read is pending: a hang-up would otherwise wake the loop in a spin.
      entries[1] = {connection->fd(), POLLIN | POLLRDHUP, 0};
    }
    lock.unlock();
    const int ready = poll(entries, 2, timeout_ms);
    if ((entries[0].revents & POLLIN) != 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wake_fd_, &count, sizeof(count));
    }
    lock.lock();
    if (ready < 0 || stopping_ || tag != tag_) {
      continue;
    }
    const short events = entries[1].revents;
    if (phase == Phase::kConnecting) {
      if (events != 0) {
        // A refused connect is reported as finished like a good one; the first send fails.
        phase_ = ConnectSucceeded(connection->fd()) ? Phase::kConnected : Phase::kIdle;
        Notify(static_cast<uint32_t>(LinkControl::kConnectFinished));
      } else if (std::chrono::steady_clock::now() >= deadline) {
        connection->Shutdown();
        phase_ = Phase::kIdle;
        Notify(static_cast<uint32_t>(LinkControl::kConnectFinished));
      }
    } else if (phase == Phase::kConnected && events != 0) {
      // Bytes that came before a hang-up are reported as readable first; the close is reported
      // once a later poll finds nothing unread.
      int unread = 0;
      if (ioctl(connection->fd(), FIONREAD, &unread) == 0 && unread > 0) {
        read_pending_ = true;
        Notify(static_cast<uint32_t>(LinkControl::kReadable));
      } else {
        phase_ = Phase::kIdle;
        Notify(static_cast<uint32_t>(LinkControl::kPeerClosed));
      }
    }
  }
}

}  // namespace ostrel
