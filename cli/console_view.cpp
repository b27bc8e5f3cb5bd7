/*
 * Turns the engine's callbacks into terminal lines and into a queue that a waiting thread drains.
 * Status and progress calls print first, then take the mutex, bump a shared activity counter and
 * notify; a status that ends an operation is also queued. AwaitOutcome hands those codes out in
 * arrival order and uses the counter to tell a busy device from a silent one.
 */
#include "cli/console_view.h"

#include <cstdio>
#include <string>

#include "ui/status/status_table.h"

namespace ostrel {
namespace {

// A tolerated failure and a wake-up without a frame: the operation goes on.
bool EndsOperation(uint32_t code) {
  return code != Code(Status::kReadValue2Failed) && code != Code(Status::kNoFrameQueued);
}

}  // namespace

void ConsoleView::OnStatus(uint32_t code, const DeviceReport& device) {
  if (code != kStatusNoFrameQueued) {
    const auto text = StatusText(code, Language::kEnglish);
    std::string shown = text ? std::string(*text) : std::string();
    for (auto& c : shown) {
      if (c == '\n') c = ' ';
    }
    // Progress redraws its line with a carriage return and leaves it open, so it is ended first;
    // -1 lets a repeated percentage be drawn again afterwards.
    if (last_position_ >= 0) std::fputc('\n', stdout);
    last_position_ = -1;
    std::printf("status %u%s%s\n", code, shown.empty() ? "" : ": ", shown.c_str());
    std::fflush(stdout);
  }
  std::lock_guard lock(mutex_);
  ++activity_;
  device_ = device;
  if (EndsOperation(code)) outcomes_.push_back(code);
  changed_.notify_all();
}

void ConsoleView::OnProgress(const TransferProgress& progress) {
  const int position = progress.position;
  if (position != last_position_ && position > 0) {
    std::printf("\rprogress %3d%%", position);
    std::fflush(stdout);
    last_position_ = position;
  }
  std::lock_guard lock(mutex_);
  ++activity_;
  changed_.notify_all();
}

DeviceReport ConsoleView::Device() {
  std::lock_guard lock(mutex_);
  return device_;
}

void ConsoleView::OnStatusText(std::string_view) {
  std::lock_guard lock(mutex_);
  ++activity_;
  changed_.notify_all();
}

std::optional<uint32_t> ConsoleView::AwaitOutcome(std::chrono::milliseconds quiet_limit) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!outcomes_.empty()) {
      const uint32_t code = outcomes_.front();
      outcomes_.pop_front();
      return code;
    }
    // A callback that moves the counter starts a fresh quiet_limit, so the limit bounds silence,
    // not the whole operation.
    const uint64_t seen = activity_;
    if (!changed_.wait_for(lock, quiet_limit, [&] { return activity_ != seen; })) {
      return std::nullopt;
    }
  }
}

}  // namespace ostrel
