// The run's reports from the I/O thread, gathered per device until the window takes them.
#include "fleet_window/fleet_feed.h"

namespace ostrel {

FeedBatch FleetFeed::Take() {
  std::lock_guard lock(mutex_);
  FeedBatch taken = std::move(batch_);
  batch_ = FeedBatch{};
  index_.clear();
  return taken;
}

DeviceUpdate& FleetFeed::Entry(std::string_view device) {
  ++batch_.reports;
  const auto found = index_.find(device);
  if (found != index_.end()) return batch_.devices[found->second];
  index_.emplace(std::string(device), batch_.devices.size());
  batch_.devices.push_back(DeviceUpdate{std::string(device), {}, {}, {}, {}, {}, {}});
  return batch_.devices.back();
}

void FleetFeed::Started(std::string_view device, std::string_view part) {
  std::lock_guard lock(mutex_);
  Entry(device).started = std::string(part);
}

void FleetFeed::Status(std::string_view device, uint32_t code, std::string_view text) {
  std::lock_guard lock(mutex_);
  auto& statuses = Entry(device).statuses;
  if (statuses.size() == kRecentStatuses) statuses.erase(statuses.begin());
  statuses.emplace_back(code, std::string(text));
}

void FleetFeed::Progress(std::string_view device, int percent, uint64_t bytes,
                         uint64_t bytes_total) {
  std::lock_guard lock(mutex_);
  Entry(device).progress = FeedProgress{percent, bytes, bytes_total};
}

void FleetFeed::Identified(std::string_view device, std::string_view name, std::string_view version,
                           std::span<const uint8_t> value2, std::string_view, std::string_view) {
  std::lock_guard lock(mutex_);
  Entry(device).identified =
      FeedIdentity{std::string(name), std::string(version), {value2.begin(), value2.end()}};
}

void FleetFeed::Warning(std::string_view device, std::string_view text) {
  std::lock_guard lock(mutex_);
  Entry(device).warnings.emplace_back(text);
}

void FleetFeed::Result(const DeviceResult& result) {
  std::lock_guard lock(mutex_);
  Entry(result.device).result = result;
}

void FleetFeed::Summary(const std::vector<DeviceResult>& results) {
  std::lock_guard lock(mutex_);
  ++batch_.reports;
  batch_.summary = results;
}

void FleetFeed::Tried(std::string_view) {
  std::lock_guard lock(mutex_);
  ++batch_.reports;
  ++batch_.tried;
}

}  // namespace ostrel
