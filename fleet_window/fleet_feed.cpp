// The run's reports from the I/O thread, gathered per device until the window takes them.
#include "fleet_window/fleet_feed.h"

#include <utility>

namespace ostrel {

FeedBatch FleetFeed::Take() {
  FeedBatch taken;
  std::map<std::string, size_t, std::less<>> index;
  {
    std::lock_guard lock(mutex_);
    taken = std::exchange(batch_, FeedBatch{});
    index.swap(index_);
  }
  // The index of a batch of thousands of devices is freed here, without the I/O thread
  // waiting on the lock meanwhile.
  return taken;
}

// The caller must hold mutex_, and use the reference before another entry is added, which may move
// the vector. Three progress reports from one device give one entry, but add 3 to reports.
DeviceUpdate& FleetFeed::Entry(std::string_view device) {
  ++batch_.reports;
  const auto found = index_.find(device);
  if (found != index_.end()) return batch_.devices[found->second];
  // The size before push_back is the new entry's position, so the index is filled first.
  index_.emplace(std::string(device), batch_.devices.size());
  batch_.devices.push_back(DeviceUpdate{std::string(device), {}, {}, {}, {}, {}, {}, {}});
  return batch_.devices.back();
}

void FleetFeed::On(const FleetEvent& event) {
  std::visit([this](const auto& report) { Note(report); }, event);
}

void FleetFeed::Note(const fleet_event::Started& started) {
  std::lock_guard lock(mutex_);
  Entry(started.device).started = FeedStart{started.part};
}

void FleetFeed::Note(const fleet_event::StatusReport& status) {
  std::lock_guard lock(mutex_);
  auto& statuses = Entry(status.device).statuses;
  if (statuses.size() == kRecentStatuses) statuses.erase(statuses.begin());
  statuses.emplace_back(status.status, std::string(status.text));
}

void FleetFeed::Note(const fleet_event::Progress& progress) {
  std::lock_guard lock(mutex_);
  Entry(progress.device).progress =
      FeedProgress{progress.percent, progress.bytes, progress.bytes_total};
}

void FleetFeed::Note(const fleet_event::Identified& identified) {
  std::lock_guard lock(mutex_);
  Entry(identified.device).identified =
      FeedIdentity{std::string(identified.name),
                   std::string(identified.version),
                   {identified.value2.begin(), identified.value2.end()}};
}

// The window words each warning in its own language, from its cause.
void FleetFeed::Note(const fleet_event::Warning& warning) {
  std::lock_guard lock(mutex_);
  Entry(warning.device).warnings.push_back(warning.warning);
}

// The due time is taken as the wait begins, so a batch taken late shows the true time left.
void FleetFeed::Note(const fleet_event::Verifying& verifying) {
  const auto due = std::chrono::steady_clock::now() + verifying.wait;
  std::lock_guard lock(mutex_);
  Entry(verifying.device).verify_due = due;
}

void FleetFeed::Note(const fleet_event::Result& result) {
  std::lock_guard lock(mutex_);
  Entry(result.result.device).result = result.result;
}

// Copied before the lock is taken: ten thousand results take a while, and the window's Take
// would wait for them.
void FleetFeed::Note(const fleet_event::Summary& summary) {
  std::vector<DeviceResult> results = summary.results;
  std::lock_guard lock(mutex_);
  ++batch_.reports;
  batch_.summary = std::move(results);
}

void FleetFeed::Note(const fleet_event::Tried&) {
  std::lock_guard lock(mutex_);
  ++batch_.reports;
  ++batch_.tried;
}

}  // namespace ostrel
