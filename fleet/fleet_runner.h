// Runs the devices of a run on the one I/O thread, at most --parallel at once.
#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fleet/device_run.h"
#include "fleet/fleet_settings.h"

namespace ostrel {

// Lives on the I/O thread. A failure is always one device's: the others go on, unless the run's
// own limits (a first group that must complete, a most of failures) say no further device
// starts.
class FleetRunner {
 public:
  // Given the results to keep: a thousand of them are over half a megabyte.
  using Finished = std::function<void(std::vector<DeviceResult> results)>;
  FleetRunner(asio::io_context& io, FleetSettings settings, std::vector<DeviceTarget> devices,
              FleetObserver& observer, WireTap* tap, Finished finished);

  // The first device starts from a handler of its own, after the observer heard of the plan:
  // an interruption that the observer's first report causes comes before it.
  void Start();
  // First: start no further device and let those in flight finish. At once: end every device
  // in flight as well.
  void Interrupt(bool at_once);
  size_t InFlight() const { return running_.size(); }

 private:
  void StartMore();
  bool MayStartAnother() const;
  void DeviceDone(size_t index);
  void Judge(const DeviceResult& result);
  // No device starts from now on; those not started are reported skipped, for `cause`, which
  // names `subject` (the failed device of the first group, the number of failures).
  void StopStarting(SkipCause cause, const std::string& subject);
  void FinishIfDone();

  asio::io_context& io_;
  FleetSettings settings_;
  std::vector<DeviceTarget> devices_;
  FleetObserver& observer_;
  WireTap* tap_;
  PlanCache plans_;
  Finished finished_;
  // In the order of the devices; those without a result (a scan's silent addresses) are
  // dropped in place at the end, so that no second vector of every result is ever made.
  std::vector<DeviceResult> results_;
  std::vector<bool> has_result_;
  std::map<size_t, std::unique_ptr<DeviceRun>> running_;
  size_t next_ = 0;
  bool stop_starting_ = false;
  bool done_ = false;
  int failed_ = 0;
  // Devices of the first group that completed; the group is over once there are enough.
  int canary_completed_ = 0;
};

}  // namespace ostrel
