// The engine's view of a terminal: prints statuses and progress, and lets main await them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

#include "controller/engine_events.h"

namespace ostrel {

class ConsoleView : public EngineEvents {
 public:
  void OnStatus(uint32_t code, const DeviceReport& device) override;
  void OnProgress(const TransferProgress& progress) override;
  void OnStatusText(std::string_view text) override;
  // What the device told in the last status report.
  DeviceReport Device();

  // The next status that ends an operation (every code but 64 and 38), or nullopt when
  // neither a status nor progress came for `quiet_limit`: a wedged device never hangs us.
  std::optional<uint32_t> AwaitOutcome(std::chrono::milliseconds quiet_limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<uint32_t> outcomes_;
  uint64_t activity_ = 0;
  int last_position_ = -1;
  DeviceReport device_;
};

}  // namespace ostrel
