// What a run found out about each device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

enum class DeviceOutcome { kCompleted, kFailed, kSkipped };

struct DeviceResult {
  std::string device;  // "ADDR:PORT"
  std::string name;    // as the device reported it; empty when it never said
  std::string version_before;
  // Value 2 as the device reported it, its last byte zeroed as the dialog does; empty when
  // the device was never identified.
  std::vector<uint8_t> value2;
  DeviceOutcome outcome = DeviceOutcome::kFailed;
  int status = 0;    // the status that ended the work, or one of the run's own outcomes
  std::string text;  // the status's text; for a skipped device, why
  double seconds = 0;
};

struct RunCounts {
  int ok = 0;
  int failed = 0;
  int skipped = 0;
};
RunCounts CountResults(const std::vector<DeviceResult>& results);

}  // namespace ostrel
