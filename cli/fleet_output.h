// What a run tells its operator about each device, whichever form the output takes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::cli {

enum class DeviceOutcome { kCompleted, kFailed, kSkipped };

struct DeviceResult {
  std::string device;  // "ADDR:PORT"
  std::string name;    // as the device reported it; empty when it never said
  std::string version_before;
  DeviceOutcome outcome = DeviceOutcome::kFailed;
  int status = 0;    // the status code that ended the work, or the command line's own outcome
  std::string text;  // for a skipped device: why
  double seconds = 0;
};

struct RunCounts {
  int ok = 0;
  int failed = 0;
  int skipped = 0;
};
RunCounts CountResults(const std::vector<DeviceResult>& results);

// Called on the I/O thread only, one call at a time. Each device ends with exactly one
// Result, a skipped device included.
class FleetOutput {
 public:
  virtual ~FleetOutput() = default;
  // `part` is the firmware part an update writes, empty for an identification.
  virtual void Started(std::string_view device, std::string_view part) = 0;
  virtual void Status(std::string_view device, uint32_t code, std::string_view text) = 0;
  virtual void Progress(std::string_view device, int percent, uint64_t bytes,
                        uint64_t bytes_total) = 0;
  virtual void Identified(std::string_view device, std::string_view name, std::string_view version,
                          std::span<const uint8_t> value2) = 0;
  virtual void Result(const DeviceResult& result) = 0;
  // After the last device, with every result in the order the devices were listed.
  virtual void Summary(const std::vector<DeviceResult>& results) = 0;
};

}  // namespace ostrel::cli
