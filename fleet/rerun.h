// Which devices of an earlier run to run again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fleet/device_list.h"
#include "fleet/device_result.h"
#include "image/firmware_part.h"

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

// How a run's result leaves a device for a later re-run; nullptr: the run never ended it.
RecordedDevice RecordedDeviceOf(const DeviceTarget& target, const DeviceResult* result);

// The file an earlier run wrote, as its record says.
struct RecordedFile {
  std::optional<FirmwarePart> part;  // absent when the run wrote no file
  uint64_t size = 0;
  std::string sha256;
  // A run from a firmware library: its folder, and each file it held with its SHA-256.
  bool from_library = false;
  std::string library_folder{};
  std::vector<std::pair<std::string, std::string>> library{};
};

// Empty when an update of `part` with a file of this size and SHA-256 writes what the
// record's run wrote; otherwise the difference in words. `recorded` is nullopt when the
// record does not say (one cut short before its summary, written by an older version).
std::string RecordedFileDifference(const std::optional<RecordedFile>& recorded, FirmwarePart part,
                                   uint64_t size, std::string_view sha256);

// Empty when a library run of `part` holds the same files, byte for byte, as the record's
// run's library; otherwise each difference in words, naming the file.
std::string RecordedLibraryDifference(
    const std::optional<RecordedFile>& recorded, FirmwarePart part, std::string_view folder,
    const std::vector<std::pair<std::string, std::string>>& files);

// Those that failed, were not started for a limit or an interruption, or never ended; with
// `all`, every device of the record. Devices left in update mode come first, as each of them
// holds part of an image; otherwise in the record's order.
std::vector<DeviceTarget> DevicesToRerun(const std::vector<RecordedDevice>& record, bool all);

}  // namespace ostrel
