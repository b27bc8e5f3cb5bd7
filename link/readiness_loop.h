// Socket readiness as WM_LINK_CONTROL messages to the receive thread: connect finished,
// readable, peer closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/mailbox.h"
#include "platform/tcp_connection.h"

namespace ostrel {

// Every notice carries in its lParam the tag of the connection it is about, so that the
// receive thread can drop notices meant for a connection it has already replaced.
class ReadinessLoop {
 public:
  ReadinessLoop() = default;
  ~ReadinessLoop();
  ReadinessLoop(const ReadinessLoop&) = delete;
  ReadinessLoop& operator=(const ReadinessLoop&) = delete;

  // Starts the loop thread, which posts to `receiver`; false when it cannot start.
  bool Start(Mailbox& receiver);
  // Asks the loop thread to end; Join waits for it.
  void RequestStop();
  void Join();

  // Watches a connect that has just been started; returns the tag of its notices. A connect
  // still pending after `connect_timeout` is shut down and reported as finished.
  intptr_t WatchConnect(std::shared_ptr<TcpConnection> connection,
                        std::chrono::milliseconds connect_timeout);
  // Stops watching the current connection; returns the tag no notice will carry.
  intptr_t Forget();
  // The receive thread has read for the readable notice with `tag`; the loop may report
  // readable again.
  void ReadDone(intptr_t tag);

 private:
  enum class Phase { kIdle, kConnecting, kConnected };

  void Run();
  void Wake();
  void Notify(uint32_t control_code);

  std::mutex mutex_;
  Mailbox* receiver_ = nullptr;
  std::shared_ptr<TcpConnection> connection_;
  Phase phase_ = Phase::kIdle;
  std::chrono::steady_clock::time_point connect_deadline_;
  bool read_pending_ = false;
  intptr_t tag_ = 0;
  bool stopping_ = false;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace ostrel
