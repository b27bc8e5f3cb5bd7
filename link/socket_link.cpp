// The receive thread: connect and close on request, read and cut frames, fill the queue.
#include "link/socket_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace ostrel {

SocketLink::SocketLink() : SocketLink(Options{}) {}

SocketLink::SocketLink(Options options) : options_(options) {}

SocketLink::~SocketLink() { StopLink(); }

Mailbox* SocketLink::StartLink(Mailbox& controller) {
  if (receive_running_.load()) {
    return nullptr;
  }
  // An earlier receive thread ended on its own; its threads still need joining.
  StopLink();
  while (receive_mailbox_.TryGet()) {
  }
  controller_ = &controller;
  if (!readiness_.Start(receive_mailbox_)) {
    return nullptr;
  }
  receive_running_.store(true);
  try {
    receive_thread_ = std::thread([this] { ReceiveLoop(); });
  } catch (const std::system_error&) {
    receive_running_.store(false);
    readiness_.RequestStop();
    readiness_.Join();
    return nullptr;
  }
  return &receive_mailbox_;
}

void SocketLink::StopLink() {
  if (receive_running_.load()) {
    receive_mailbox_.Post({WM_LINK_CONTROL, static_cast<uintptr_t>(LinkControl::kCloseAndEnd), 0});
  }
  if (receive_thread_.joinable()) {
    receive_thread_.join();
  }
  readiness_.RequestStop();
  readiness_.Join();
}

std::optional<COMMAND_DATA> SocketLink::TakeFrame() {
  std::lock_guard lock(queue_mutex_);
  if (queue_.empty()) {
    return std::nullopt;
  }
  COMMAND_DATA frame = std::move(queue_.front());
  queue_.pop_front();
  return frame;
}

std::shared_ptr<TcpConnection> SocketLink::CurrentSocket() const {
  std::lock_guard lock(socket_mutex_);
  return socket_;
}

void SocketLink::ReceiveLoop() {
  for (;;) {
    const Message message = receive_mailbox_.Get();
    if (message.message != WM_LINK_CONTROL) {
      continue;
    }
    // Readiness notices about a connection that has since been replaced or closed are stale.
    const bool current = message.lParam == notice_tag_;
    switch (static_cast<LinkControl>(message.wParam)) {
      case LinkControl::kConnect:
        Connect();
        break;
      case LinkControl::kClose:
        Close();
        break;
      case LinkControl::kReadable:
        if (current) {
          ReadAndSplit();
        }
        break;
      case LinkControl::kConnectFinished:
        if (current) {
          PostEvent(LinkEvent::kConnectedOrFrame, LinkEventSource::kConnect);
        }
        break;
      case LinkControl::kPeerClosed:
        if (current) {
          Close();
        }
        break;
      case LinkControl::kCloseAndEnd:
        Close();
        readiness_.RequestStop();
        receive_running_.store(false);
        return;
      default:
        break;
    }
  }
}

void SocketLink::Connect() {
  Close();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    PostEvent(LinkEvent::kConnectFailed, LinkEventSource::kConnect);
    return;
  }
  auto connection = std::make_shared<TcpConnection>(fd);
  const int on = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
    PostEvent(LinkEvent::kConnectFailed, LinkEventSource::kConnect);
    return;
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(device_port_);
  remote.sin_addr.s_addr = htonl(device_address_);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    PostEvent(LinkEvent::kConnectFailed, LinkEventSource::kConnect);
    return;
  }
  {
    std::lock_guard lock(socket_mutex_);
    socket_ = connection;
  }
  notice_tag_ = readiness_.WatchConnect(std::move(connection), options_.connect_timeout);
}

void SocketLink::Close() {
  notice_tag_ = readiness_.Forget();
  splitter_.Reset();
  std::shared_ptr<TcpConnection> closing;
  {
    std::lock_guard lock(socket_mutex_);
    closing = std::move(socket_);
  }
  // The controller may still hold the connection; shutting it down makes its next send fail
  // while the descriptor stays its own until the last holder lets go.
  if (closing) {
    closing->Shutdown();
  }
}

void SocketLink::ReadAndSplit() {
  if (!socket_) {
    return;
  }
  uint8_t buffer[FrameSplitter::kMaxWireFrame];
  const ssize_t received = recv(socket_->fd(), buffer, sizeof(buffer), 0);
  readiness_.ReadDone(notice_tag_);
  if (received <= 0) {
    return;
  }
  splitter_.Feed(std::span(buffer, static_cast<size_t>(received)),
                 [this](std::span<const uint8_t> frame) {
                   // An empty frame is an acknowledgement: it wakes the controller but
                   // carries nothing to take.
                   if (frame.size() > 2) {
                     COMMAND_DATA entry{{frame.begin(), frame.end()}};
                     std::lock_guard lock(queue_mutex_);
                     queue_.push_back(std::move(entry));
                   }
                   PostEvent(LinkEvent::kConnectedOrFrame, LinkEventSource::kFrame);
                 });
}

void SocketLink::PostEvent(LinkEvent event, LinkEventSource source) {
  controller_->Post({WM_LINK_EVENT, static_cast<uintptr_t>(event), static_cast<intptr_t>(source)});
}

}  // namespace ostrel
