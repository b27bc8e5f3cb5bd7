// One-shot timers on one service thread, the stand-in for the multimedia timer.
#include "platform/timer_service.h"

#include <algorithm>
#include <utility>

namespace ostrel {

TimerService::TimerService() : thread_([this] { Run(); }) {}

TimerService::~TimerService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    pending_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

TimerId TimerService::NextFreeId() {
  // Identities wrap around; 0 means "no timer" and a live identity must never be reused.
  for (;;) {
    const TimerId id = next_id_++;
    if (id != 0 && id != running_ && !pending_.contains(id)) {
      return id;
    }
  }
}

TimerId TimerService::Start(std::chrono::milliseconds duration, std::function<void()> callback) {
  if (!callback) {
    return 0;
  }
  return Start(duration, [callback = std::move(callback)](TimerId) { callback(); });
}

TimerId TimerService::Start(std::chrono::milliseconds duration,
                            std::function<void(TimerId)> callback) {
  if (!callback) {
    return 0;
  }
  TimerId id = 0;
  bool sooner = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return 0;
    }
    id = NextFreeId();
    const auto due = std::chrono::steady_clock::now() + duration;
    pending_.emplace(id, Pending{due, std::move(callback)});
    sooner = due < wakes_at_;
    if (sooner) {
      wakes_at_ = std::chrono::steady_clock::time_point::min();
    }
  }
  if (sooner) {
    changed_.notify_all();
  }
  return id;
}

void TimerService::Kill(TimerId id) {
  if (id == 0) {
    return;
  }
  std::unique_lock lock(mutex_);
  pending_.erase(id);
  // A callback that has already begun cannot be recalled; waiting for it keeps the promise
  // that nothing runs after Kill returns. From the callback itself that wait would never end.
  if (std::this_thread::get_id() != thread_.get_id()) {
    finished_.wait(lock, [this, id] { return running_ != id; });
  }
}

void TimerService::Run() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      wakes_at_ = Clock::time_point::max();
      changed_.wait(lock);
      wakes_at_ = Clock::time_point::min();
      continue;
    }
    const auto next =
        std::min_element(pending_.begin(), pending_.end(),
                         [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    // A copy: Kill may erase the entry while this thread waits.
    const auto due = next->second.due;
    // A killed timer is left to wake this thread for nothing rather than wake it now.
    if (Clock::now() < due) {
      wakes_at_ = due;
      changed_.wait_until(lock, due);
      wakes_at_ = Clock::time_point::min();
      continue;
    }
    const TimerId id = next->first;
    std::function<void(TimerId)> callback = std::move(next->second.callback);
    pending_.erase(next);
    running_ = id;
    lock.unlock();
    callback(id);
    lock.lock();
    running_ = 0;
    finished_.notify_all();
  }
}

}  // namespace ostrel
