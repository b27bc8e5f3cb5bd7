// What a run found out about each device.
#include "fleet/device_result.h"

namespace ostrel {

RunCounts CountResults(const std::vector<DeviceResult>& results) {
  RunCounts counts;
  for (const auto& result : results) {
    switch (result.outcome) {
      case DeviceOutcome::kCompleted:
        ++counts.ok;
        break;
      case DeviceOutcome::kFailed:
        ++counts.failed;
        break;
      case DeviceOutcome::kSkipped:
        ++counts.skipped;
        break;
    }
  }
  return counts;
}

}  // namespace ostrel
