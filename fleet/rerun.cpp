// Which devices of an earlier run to run again.
#include "fleet/rerun.h"

#include <map>

namespace ostrel {

// Decides what a second run over an earlier run's devices should cover, and words how its files
// differ from the earlier ones. RecordedDeviceOf reduces a result to how the device ended, and
// DevicesToRerun picks and orders targets from those ends. The two difference functions compare
// the record's file or library with the present one and return an empty string for a match, so
// callers must read text as a difference. All of them work on their arguments alone.
RecordedDevice RecordedDeviceOf(const DeviceTarget& target, const DeviceResult* result) {
  // The update mode flag stays false here; only the failed case below copies it from the result.
  RecordedDevice recorded{target, RecordedEnd::kNone};
  if (result == nullptr) return recorded;
  switch (result->outcome) {
    case DeviceOutcome::kCompleted:
      recorded.end = RecordedEnd::kCompleted;
      break;
    case DeviceOutcome::kFailed:
      recorded.end = RecordedEnd::kFailed;
      recorded.left_in_update_mode = result->left_in_update_mode;
      break;
    case DeviceOutcome::kSkipped:
      // Every other skip cause means the device was not brought up to date, so it counts as still
      // to do.
      recorded.end = result->skip_cause == SkipCause::kAlreadyCurrent ? RecordedEnd::kSkippedCurrent
                                                                      : RecordedEnd::kSkippedOther;
      break;
  }
  return recorded;
}

std::vector<DeviceTarget> DevicesToRerun(const std::vector<RecordedDevice>& record, bool all) {
  std::vector<DeviceTarget> first;
  std::vector<DeviceTarget> rest;
  for (const auto& device : record) {
    const bool done =
        device.end == RecordedEnd::kCompleted || device.end == RecordedEnd::kSkippedCurrent;
    // With A failed, B completed, C failed in update mode and D never ended, first holds C and
    // rest holds A and D, giving C, A, D. With all set, the order is C, A, B, D.
    if (all || !done) (device.left_in_update_mode ? first : rest).push_back(device.target);
  }
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

std::string RecordedFileDifference(const std::optional<RecordedFile>& recorded, FirmwarePart part,
                                   uint64_t size, std::string_view sha256) {
  const std::string now = PartName(part) + " file of " + std::to_string(size) + " bytes, SHA-256 " +
                          std::string(sha256);
  if (!recorded)
    return "the record does not say which file its run wrote; this run writes a " + now;
  if (!recorded->part) return "the record's run wrote no file; this run writes a " + now;
  if (recorded->from_library) {
    return "the record's run wrote from the firmware library " + recorded->library_folder +
           "; this run writes a " + now;
  }
  if (recorded->part == part && recorded->size == size && recorded->sha256 == sha256) return {};
  return "the record's run wrote a " + PartName(*recorded->part) + " file of " +
         std::to_string(recorded->size) + " bytes, SHA-256 " + recorded->sha256 +
         "; this run writes a " + now;
}

std::string RecordedLibraryDifference(
    const std::optional<RecordedFile>& recorded, FirmwarePart part, std::string_view folder,
    const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string now =
      PartName(part) + " files from the firmware library " + std::string(folder);
  if (!recorded) return "the record does not say which file its run wrote; this run writes " + now;
  if (!recorded->part) return "the record's run wrote no file; this run writes " + now;
  if (!recorded->from_library) {
    return "the record's run wrote one " + PartName(*recorded->part) + " file, SHA-256 " +
           recorded->sha256 + "; this run writes " + now;
  }
  if (recorded->part != part) {
    return "the record's run wrote " + PartName(*recorded->part) + " files; this run writes " + now;
  }
  std::map<std::string, std::string> before(recorded->library.begin(), recorded->library.end());
  std::string differences;
  const auto add = [&differences](const std::string& text) {
    differences += (differences.empty() ? "" : "; ") + text;
  };
  for (const auto& [name, sha256] : files) {
    const auto found = before.find(name);
    if (found == before.end()) {
      add(name + " is new since the record's run");
    } else if (found->second != sha256) {
      add(name + " has changed since the record's run (SHA-256 " + found->second + " then, " +
          sha256 + " now)");
    }
    if (found != before.end()) before.erase(found);
  }
  for (const auto& gone : before) add(gone.first + " of the record's run is no longer there");
  return differences;
}

}  // namespace ostrel
