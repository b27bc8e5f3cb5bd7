// Which devices of an earlier run to run again.
#include "fleet/rerun.h"

namespace ostrel {

std::vector<DeviceTarget> DevicesToRerun(const std::vector<RecordedDevice>& record, bool all) {
  std::vector<DeviceTarget> first;
  std::vector<DeviceTarget> rest;
  for (const auto& device : record) {
    const bool done =
        device.end == RecordedEnd::kCompleted || device.end == RecordedEnd::kSkippedCurrent;
    if (all || !done) (device.left_in_update_mode ? first : rest).push_back(device.target);
  }
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

}  // namespace ostrel
