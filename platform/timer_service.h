// One-shot timers that call back on the service's own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace ostrel {

using TimerId = uint32_t;

class TimerService {
 public:
  TimerService();
  ~TimerService();  // cancels every pending timer and joins the thread
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Returns a non-zero identity, or 0 when the timer cannot be started. The
  // callback runs at most once, on the service thread, and never after Kill
  // has returned.
  TimerId Start(std::chrono::milliseconds duration, std::function<void()> callback);
  // The same, for a callback that needs to know which timer fired: it gets the identity
  // that Start returns, even when it runs before Start has returned.
  TimerId Start(std::chrono::milliseconds duration, std::function<void(TimerId)> callback);
  // Harmless for 0, an unknown identity and a timer that has already fired.
  void Kill(TimerId id);

 private:
  void Run();
  TimerId NextFreeId();

  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::function<void(TimerId)> callback;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  // Signalled when a callback returns, for a Kill that waits for it.
  std::condition_variable finished_;
  std::map<TimerId, Pending> pending_;
  // When the service thread will look at the timers again of its own accord: what it sleeps
  // until, max while it sleeps without a deadline, min while it is awake. A new timer due no
  // earlier needs no wake-up.
  std::chrono::steady_clock::time_point wakes_at_ = std::chrono::steady_clock::time_point::min();
  TimerId next_id_ = 1;
  TimerId running_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ostrel
