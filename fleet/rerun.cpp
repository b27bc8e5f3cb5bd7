// Which devices of an earlier run to run again.
#include "fleet/rerun.h"

namespace ostrel {

RecordedDevice RecordedDeviceOf(const DeviceTarget& target, const DeviceResult* result) {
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
    if (all || !done) (device.left_in_update_mode ? first : rest).push_back(device.target);
  }
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

std::string RecordedFileDifference(const std::optional<RecordedFile>& recorded,
                                   std::string_view part, uint64_t size, std::string_view sha256) {
  const std::string now = std::string(part) + " file of " + std::to_string(size) +
                          " bytes, SHA-256 " + std::string(sha256);
  if (!recorded)
    return "the record does not say which file its run wrote; this run writes a " + now;
  if (recorded->part.empty()) return "the record's run wrote no file; this run writes a " + now;
  if (recorded->part == part && recorded->size == size && recorded->sha256 == sha256) return {};
  return "the record's run wrote a " + recorded->part + " file of " +
         std::to_string(recorded->size) + " bytes, SHA-256 " + recorded->sha256 +
         "; this run writes a " + now;
}

}  // namespace ostrel
