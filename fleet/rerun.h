// Which devices of an earlier run to run again.
#pragma once

#include <vector>

#include "fleet/device_list.h"

namespace ostrel {

// How a device of an earlier run ended, as its record tells.
enum class RecordedEnd {
  kNone,  // never started, or the record stops before its end
  kCompleted,
  kFailed,
  kSkippedCurrent,  // already ran the image's version
  kSkippedOther,    // not started because of a limit or an interruption
};

struct RecordedDevice {
  DeviceTarget target;
  RecordedEnd end = RecordedEnd::kNone;
  bool left_in_update_mode = false;  // its update failed after the changeover
};

// Those that failed, were not started for a limit or an interruption, or never ended; with
// `all`, every device of the record. Devices left in update mode come first, as each of them
// holds part of an image; otherwise in the record's order.
std::vector<DeviceTarget> DevicesToRerun(const std::vector<RecordedDevice>& record, bool all);

}  // namespace ostrel
