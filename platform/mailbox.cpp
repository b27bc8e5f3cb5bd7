// A thread's message queue: the stand-in for posted thread messages.
#include "platform/mailbox.h"

namespace ostrel {

void Mailbox::Post(Message message) {
  // Notifying under the lock: a taker that wakes and lets its mailbox go cannot do so while
  // this call still touches it.
  std::lock_guard lock(mutex_);
  queue_.push_back(message);
  ready_.notify_one();
}

Message Mailbox::Get() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !queue_.empty(); });
  Message message = queue_.front();
  queue_.pop_front();
  return message;
}

std::optional<Message> Mailbox::GetFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) {
    return std::nullopt;
  }
  Message message = queue_.front();
  queue_.pop_front();
  return message;
}

std::optional<Message> Mailbox::TryGet() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    return std::nullopt;
  }
  Message message = queue_.front();
  queue_.pop_front();
  return message;
}

size_t Mailbox::Size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace ostrel
