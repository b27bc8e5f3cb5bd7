// Runs the devices of a run on the one I/O thread, at most --parallel at once.
#include "fleet/fleet_runner.h"

#include <asio/post.hpp>
#include <cstddef>

#include "fleet/run_texts.h"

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
      results_(devices_.size()),
      has_result_(devices_.size()) {
  if (settings_.mode != RunMode::kUpdate) settings_.canary = 0;
  // In a scan most addresses fail by nature: nothing answers there.
  if (settings_.mode == RunMode::kScan) settings_.max_failures = 0;
}

void FleetRunner::Start() {
  if (settings_.mode != RunMode::kScan) observer_.On(fleet_event::Planned{devices_});
  asio::post(io_, [this] {
    StartMore();
    FinishIfDone();
  });
}

// Devices skipped as already current prove nothing about the image: the first group takes
// further devices until as many as asked have completed.
bool FleetRunner::MayStartAnother() const {
  if (stop_starting_ || next_ >= devices_.size() ||
      running_.size() >= static_cast<size_t>(settings_.parallel)) {
    return false;
  }
  if (canary_completed_ < settings_.canary) {
    return canary_completed_ + static_cast<int>(running_.size()) < settings_.canary;
  }
  return true;
}

// An engine exists only while its device is in flight, so a scan of thousands of addresses
// holds no more sockets than --parallel.
void FleetRunner::StartMore() {
  while (MayStartAnother()) {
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
  const DeviceRun& run = *found->second;
  if (settings_.mode != RunMode::kScan || run.Answered() || run.NotTried()) {
    results_[index] = run.Result();
    has_result_[index] = true;
  }
  observer_.On(fleet_event::Tried{run.Result().device});
  Judge(run.Result());
  // The run reported this from its own handler; it is destroyed after that has returned.
  asio::post(io_, [this, index] {
    running_.erase(index);
    StartMore();
    FinishIfDone();
  });
}

void FleetRunner::Judge(const DeviceResult& result) {
  const bool in_first_group = canary_completed_ < settings_.canary;
  if (result.outcome == DeviceOutcome::kFailed) {
    ++failed_;
    if (in_first_group) {
      StopStarting(SkipCause::kCanaryFailed, result.device);
    } else if (settings_.max_failures > 0 && failed_ >= settings_.max_failures) {
      StopStarting(SkipCause::kMaxFailures, std::to_string(failed_));
    }
  } else if (result.outcome == DeviceOutcome::kCompleted && in_first_group) {
    ++canary_completed_;
  }
}

void FleetRunner::Interrupt(bool at_once) {
  StopStarting(SkipCause::kInterrupted, {});
  for (auto& [index, run] : running_) {
    if (at_once) {
      run->Abandon();
    } else {
      run->StopRetrying();
    }
  }
  FinishIfDone();
}

void FleetRunner::StopStarting(SkipCause cause, const std::string& subject) {
  if (stop_starting_) return;
  stop_starting_ = true;
  if (settings_.mode == RunMode::kScan) return;
  for (size_t index = next_; index < devices_.size(); ++index) {
    DeviceResult result;
    result.device = devices_[index].Label();
    result.outcome = DeviceOutcome::kSkipped;
    result.skip_cause = cause;
    result.skip_subject = subject;
    result.text = SkipText(cause, subject, settings_.language);
    observer_.On(fleet_event::Result{result});
    results_[index] = std::move(result);
    has_result_[index] = true;
  }
  next_ = devices_.size();
}

void FleetRunner::FinishIfDone() {
  if (done_ || !running_.empty() || (next_ < devices_.size() && !stop_starting_)) return;
  done_ = true;
  size_t kept = 0;
  for (size_t index = 0; index < results_.size(); ++index) {
    if (!has_result_[index]) continue;
    if (kept != index) results_[kept] = std::move(results_[index]);
    ++kept;
  }
  results_.erase(results_.begin() + static_cast<std::ptrdiff_t>(kept), results_.end());
  observer_.On(fleet_event::Summary{results_});
  finished_(std::move(results_));
}

}  // namespace ostrel
