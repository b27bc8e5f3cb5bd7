// A dialog view that keeps only the statuses, so that long runs do not grow with progress
// moves, and lets a test wait for a number of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "protocol/dialog_view.h"

namespace ostrel::e2e {

class StatusLog : public DialogView {
 public:
  void ReportStatus(uint32_t code) override {
    std::lock_guard lock(mutex_);
    statuses_.push_back(code);
    changed_.notify_all();
  }
  void SetProgress(int) override {}
  void SetStatusText(std::string_view) override {}

  // Waits (as a hang guard only) until `count` statuses have arrived in all.
  bool WaitForCount(size_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return statuses_.size() >= count; });
  }
  std::vector<uint32_t> Statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return statuses_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint32_t> statuses_;
};

}  // namespace ostrel::e2e
