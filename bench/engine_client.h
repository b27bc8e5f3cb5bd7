// The engine driven the way the command line drives it: one job, then a wait until the
// engine is idle again, with the status that ended it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bench/process_usage.h"
#include "link/io_thread.h"
#include "protocol/status_codes.h"
#include "tests/support/engine_harness.h"

namespace ostrel::bench {

using support::RecordingEvents;

inline constexpr uint32_t kMebibyte = 0x100000;
// Long enough for any device that answers at all; only a hang guard.
inline constexpr auto kOperationGuard = std::chrono::seconds(300);

// How one operation ended; `peak_threads` is the process's while it ran.
struct OperationResult {
  bool done = false;
  uint32_t last_status = 0;
  size_t peak_threads = 0;
};

// Starts an operation and waits for the engine's next idle, looking at the process's
// threads now and then meanwhile.
inline OperationResult RunOperation(RecordingEvents& events, const std::function<void()>& start,
                                    uint32_t expected) {
  const size_t idles = events.Idles() + 1;
  const size_t statuses = events.Statuses().size();
  OperationResult result;
  result.peak_threads = ThreadCount();
  start();
  const auto deadline = std::chrono::steady_clock::now() + kOperationGuard;
  while (!events.WaitIdle(idles, std::chrono::milliseconds(20))) {
    result.peak_threads = std::max(result.peak_threads, ThreadCount());
    if (std::chrono::steady_clock::now() > deadline) return result;
  }
  const auto codes = events.Statuses();
  result.last_status = codes.size() > statuses ? codes.back() : 0;
  result.done = result.last_status == expected;
  return result;
}

// The engine, its front end and its I/O thread, to one device on 127.0.0.1:port. Members
// end in reverse: the engine closes before the loop stops.
class EngineClient {
 public:
  explicit EngineClient(uint16_t port)
      : port_(port),
        events_(false),
        engine_(std::make_unique<UpdateEngine>(
            io_.Context(), events_, support::TestEngineOptions(std::chrono::seconds(10)))) {}

  OperationResult Connect(FirmwarePart part) {
    return RunOperation(
        events_, [&] { engine_->Connect(support::ConnectJob(port_, part)); },
        Code(Status::kConnected));
  }
  OperationResult Update(FirmwarePart part, const std::string& path) {
    // Read and planned before the clock starts, as a front end does before a run.
    const EngineJob job = support::UpdateJob(port_, part, path, events_.Device().name);
    return RunOperation(
        events_, [&] { engine_->Update(job); }, Code(Status::kUpdated));
  }

  UpdateEngine& engine() { return *engine_; }
  RecordingEvents& events() { return events_; }
  IoThread& io() { return io_; }
  uint16_t port() const { return port_; }

 private:
  uint16_t port_;
  RecordingEvents events_;
  IoThread io_;
  std::unique_ptr<UpdateEngine> engine_;
};

}  // namespace ostrel::bench
