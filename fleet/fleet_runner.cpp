// Runs the devices of a run on the one I/O thread, at most --parallel at once.
#include "fleet/fleet_runner.h"

#include <asio/post.hpp>

namespace ostrel {

FleetRunner::FleetRunner(asio::io_context& io, FleetSettings settings,
                         std::vector<DeviceTarget> devices, FleetObserver& observer, WireTap* tap,
                         Finished finished)
    : io_(io),
      settings_(std::move(settings)),
      devices_(std::move(devices)),
      observer_(observer),
      tap_(tap),
      finished_(std::move(finished)),
      results_(devices_.size()) {}

void FleetRunner::Start() {
  StartMore();
  FinishIfDone();
}

// An engine exists only while its device is in flight, so a scan of thousands of addresses
// holds no more sockets than --parallel.
void FleetRunner::StartMore() {
  while (!stop_starting_ && next_ < devices_.size() &&
         running_.size() < static_cast<size_t>(settings_.parallel)) {
    const size_t index = next_++;
    auto run = std::make_unique<DeviceRun>(io_, settings_, plans_, devices_[index], observer_, tap_,
                                           [this, index] { DeviceDone(index); });
    DeviceRun& started = *run;
    running_.emplace(index, std::move(run));
    started.Start();
  }
}

void FleetRunner::DeviceDone(size_t index) {
  const auto found = running_.find(index);
  if (found == running_.end()) return;
  if (settings_.mode != RunMode::kScan || found->second->Answered()) {
    results_[index] = found->second->Result();
  }
  observer_.Tried(found->second->Result().device);
  // The run reported this from its own handler; it is destroyed after that has returned.
  asio::post(io_, [this, index] {
    running_.erase(index);
    StartMore();
    FinishIfDone();
  });
}

void FleetRunner::Interrupt(bool at_once) {
  if (!stop_starting_ && settings_.mode != RunMode::kScan) {
    for (size_t index = next_; index < devices_.size(); ++index) {
      DeviceResult result;
      result.device = devices_[index].Label();
      result.outcome = DeviceOutcome::kSkipped;
      result.text = "not started: interrupted";
      observer_.Result(result);
      results_[index] = std::move(result);
    }
  }
  stop_starting_ = true;
  if (at_once) {
    for (auto& [index, run] : running_) run->Abandon();
  }
  FinishIfDone();
}

void FleetRunner::FinishIfDone() {
  if (done_ || !running_.empty() || (next_ < devices_.size() && !stop_starting_)) return;
  done_ = true;
  std::vector<DeviceResult> results;
  for (auto& result : results_) {
    if (result) results.push_back(std::move(*result));
  }
  observer_.Summary(results);
  finished_(results);
}

}  // namespace ostrel
