// The one TCP connection to the device: receive thread, readiness loop, frame queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "link/frame_splitter.h"
#include "link/readiness_loop.h"
#include "platform/mailbox.h"
#include "platform/messages.h"
#include "platform/tcp_connection.h"

namespace ostrel {

// One received wire frame, from its opening 0xC0 to its closing 0xC0.
struct COMMAND_DATA {
  std::vector<uint8_t> bytes;
};

class SocketLink {
 public:
  struct Options {
    // A connect still pending after this long is reported as finished; the first send
    // then fails, instead of the operator waiting out the system's SYN time-out.
    std::chrono::milliseconds connect_timeout{21000};
  };

  SocketLink();
  explicit SocketLink(Options options);
  ~SocketLink();  // ends the receive thread and joins it
  SocketLink(const SocketLink&) = delete;
  SocketLink& operator=(const SocketLink&) = delete;

  void SetDeviceAddress(uint32_t address) { device_address_ = address; }
  void SetDevicePort(uint16_t port) { device_port_ = port; }
  uint32_t DeviceAddress() const { return device_address_; }
  uint16_t DevicePort() const { return device_port_; }

  // Starts the receive thread, which posts WM_LINK_EVENT to `controller`; returns the
  // receive thread's mailbox (where WM_LINK_CONTROL goes), or nullptr when it cannot
  // start. May be called again once an earlier receive thread has ended.
  Mailbox* StartLink(Mailbox& controller);
  // Posts WM_LINK_CONTROL 7 if the thread runs, then joins it.
  void StopLink();

  // The oldest queued frame, or nullopt when the queue is empty.
  std::optional<COMMAND_DATA> TakeFrame();
  // The socket of the current connection, or null when there is none.
  std::shared_ptr<TcpConnection> CurrentSocket() const;

 private:
  void ReceiveLoop();
  void Connect();
  void Close();
  void ReadAndSplit();
  void PostEvent(LinkEvent event, LinkEventSource source);

  Options options_;
  uint32_t device_address_ = 0;
  uint16_t device_port_ = 0;

  // Touched only under queue_mutex_, and nothing else is done while it is held.
  std::mutex queue_mutex_;
  std::deque<COMMAND_DATA> queue_;

  // Written only by the receive thread; read by others through CurrentSocket.
  mutable std::mutex socket_mutex_;
  std::shared_ptr<TcpConnection> socket_;

  // Receive-thread state.
  FrameSplitter splitter_;
  intptr_t notice_tag_ = 0;

  Mailbox* controller_ = nullptr;
  Mailbox receive_mailbox_;
  ReadinessLoop readiness_;
  std::atomic<bool> receive_running_{false};
  std::thread receive_thread_;
};

}  // namespace ostrel
