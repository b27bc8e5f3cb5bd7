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

// What one device reported since the last batch, in the order a run reports it: started,
// statuses, identified, warnings, progress, result.
struct DeviceUpdate {
  std::string device;  // "ADDR:PORT"
  // The part of the last Started: empty for the identification, the part's name for the
  // write; absent when the device did not start since the last batch.
  std::optional<std::string> started;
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

  // The I/O thread's side; each holds the lock only to note what it was told.
  void Started(std::string_view device, std::string_view part) override;
  void Status(std::string_view device, ostrel::Status status, std::string_view text) override;
  void Progress(std::string_view device, int percent, uint64_t bytes,
                uint64_t bytes_total) override;
  void Identified(std::string_view device, std::string_view name, std::string_view version,
                  std::span<const uint8_t> value2, std::string_view name_raw,
                  std::string_view version_raw) override;
  void Warning(std::string_view device, const DeviceWarning& warning,
               std::string_view text) override;
  void Verifying(std::string_view device, std::chrono::milliseconds wait) override;
  void Result(const DeviceResult& result) override;
  void Summary(const std::vector<DeviceResult>& results) override;
  void Tried(std::string_view device) override;

 private:
  DeviceUpdate& Entry(std::string_view device);

  std::mutex mutex_;
  FeedBatch batch_;
  std::map<std::string, size_t, std::less<>> index_;  // device -> position in batch_.devices
};

}  // namespace ostrel
