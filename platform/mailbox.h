// A thread's message queue: Post never blocks, Get blocks until a message is there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace ostrel {

struct Message {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

class Mailbox {
 public:
  void Post(Message message);
  Message Get();
  // Bounded wait, for callers that must never hang (tests, shutdown paths).
  std::optional<Message> GetFor(std::chrono::milliseconds timeout);
  std::optional<Message> TryGet();
  size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> queue_;
};

}  // namespace ostrel
