// Which devices of an earlier run to run again.
#include "fleet/rerun.h"

namespace ostrel {

std::vector<DeviceTarget> DevicesToRerun(const std::vector<RecordedDevice>& record, bool all) {
  std::vector<DeviceTarget> devices;
  for (const auto& device : record) {
    const bool done =
        device.end == RecordedEnd::kCompleted || device.end == RecordedEnd::kSkippedCurrent;
    if (all || !done) devices.push_back(device.target);
  }
  return devices;
}

}  // namespace ostrel
