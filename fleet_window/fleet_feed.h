// The run's reports from the I/O thread, gathered per device until the window takes them: the
// coalescing buffer between a FleetRunner and the table. However fast the devices report, the
// window takes one batch per tick and repaints once for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fleet/fleet_observer.h"

namespace ostrel {

// The most statuses a row keeps for its details; older ones are dropped.
inline constexpr size_t kRecentStatuses = 12;

struct FeedProgress {
  int percent = 0;
  uint64_t bytes = 0;
  uint64_t bytes_total = 0;
};

struct FeedIdentity {
  std::string name;     // Latin-1, as the device sent it
  std::string version;  // Latin-1, as the device sent it
  std::vector<uint8_t> value2;
};

// A device began a phase: the part it writes, absent for an identification.
struct FeedStart {
  std::optional<FirmwarePart> part;
};

// What one device reported since the last batch, in the order a run reports it: started,
// statuses, identified, warnings, progress, result.
struct DeviceUpdate {
  std::string device;  // "ADDR:PORT"
  // The last Started; absent when the device did not start since the last batch.
  std::optional<FeedStart> started;
  std::vector<std::pair<ostrel::Status, std::string>> statuses;  // the last kRecentStatuses
  std::optional<FeedIdentity> identified;
  // Every one, in order: the operator must see each, however many come in one tick.
  std::vector<DeviceWarning> warnings;
  std::optional<FeedProgress> progress;  // only the latest
  // When the device, written, is to be identified again for the verification; the wait is
  // reported before that identification starts.
  std::optional<std::chrono::steady_clock::time_point> verify_due;
  std::optional<DeviceResult> result;
};

struct FeedBatch {
  std::vector<DeviceUpdate> devices;  // in the order each was first heard of in the batch
  size_t tried = 0;                   // devices the run was done with in this batch
  // Present once the run has ended: every result in the order the devices were listed.
  std::optional<std::vector<DeviceResult>> summary;
  // Reports that arrived since the last batch, before coalescing.
  size_t reports = 0;

  bool Empty() const { return devices.empty() && tried == 0 && !summary; }
};

class FleetFeed final : public FleetObserver {
 public:
  // Any thread (the window's): everything reported since the last call.
  FeedBatch Take();

  // The I/O thread's side; each report holds the lock only to note what it was told.
  void On(const FleetEvent& event) override;

 private:
  void Note(const fleet_event::Started& started);
  void Note(const fleet_event::StatusReport& status);
  void Note(const fleet_event::Progress& progress);
  void Note(const fleet_event::Identified& identified);
  void Note(const fleet_event::Warning& warning);
  void Note(const fleet_event::Verifying& verifying);
  void Note(const fleet_event::Result& result);
  void Note(const fleet_event::Summary& summary);
  void Note(const fleet_event::Tried& tried);
  // The plan, retries and silent addresses: the window learns of them otherwise.
  template <typename Report>
  void Note(const Report& /*report*/) {}

  DeviceUpdate& Entry(std::string_view device);

  std::mutex mutex_;
  FeedBatch batch_;
  std::map<std::string, size_t, std::less<>> index_;  // device -> position in batch_.devices
};

}  // namespace ostrel
