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
  batch_.devices.push_back(DeviceUpdate{std::string(device), {}, {}, {}, {}, {}, {}, {}});
  return batch_.devices.back();
}

void FleetFeed::Started(std::string_view device, std::string_view part) {
  std::lock_guard lock(mutex_);
  Entry(device).started = std::string(part);
}

void FleetFeed::Status(std::string_view device, ostrel::Status status, std::string_view text) {
  std::lock_guard lock(mutex_);
  auto& statuses = Entry(device).statuses;
  if (statuses.size() == kRecentStatuses) statuses.erase(statuses.begin());
  statuses.emplace_back(status, std::string(text));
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

// The window words each warning in its own language, from its cause.
void FleetFeed::Warning(std::string_view device, const DeviceWarning& warning,
                        std::string_view /*text*/) {
  std::lock_guard lock(mutex_);
  Entry(device).warnings.push_back(warning);
}

// The due time is taken as the wait begins, so a batch taken late shows the true time left.
void FleetFeed::Verifying(std::string_view device, std::chrono::milliseconds wait) {
  const auto due = std::chrono::steady_clock::now() + wait;
  std::lock_guard lock(mutex_);
  Entry(device).verify_due = due;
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
