// A run's reports as a test asks about them: which kind came for which device, in order, and
// the statuses, retries and results whole. Any thread may ask while the run goes.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fleet/fleet_observer.h"

namespace ostrel::support {

class RecordingObserver : public FleetObserver {
 public:
  void On(const FleetEvent& event) override {
    namespace e = fleet_event;
    std::lock_guard lock(mutex_);
    std::visit(Visitor{
                   [&](const e::Started& started) { Add("started", started.device); },
                   [&](const e::StatusReport& status) {
                     statuses_.push_back(status.status);
                     Add("status", status.device);
                   },
                   [&](const e::Warning& warning) { Add("warning", warning.device); },
                   [&](const e::Retry& retry) {
                     retries_.push_back(retry.retry);
                     Add("retry", retry.device);
                   },
                   [&](const e::Result& result) {
                     results_.push_back(result.result);
                     Add("result", result.result.device);
                   },
                   [](const auto& /*other*/) {},
               },
               event);
  }

  // Where in the log the first `what` ("started", "status", "warning", "retry", "result") of
  // `device` is; the log's size when there is none.
  size_t First(const std::string& what, const std::string& device) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::find(log_.begin(), log_.end(), what + " " + device) -
                               log_.begin());
  }
  std::vector<Status> Statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<RetryNote> Retries() const {
    std::lock_guard lock(mutex_);
    return retries_;
  }
  std::vector<DeviceResult> Results() const {
    std::lock_guard lock(mutex_);
    return results_;
  }

 private:
  void Add(const char* what, std::string_view device) {
    log_.push_back(std::string(what) + " " + std::string(device));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<Status> statuses_;
  std::vector<RetryNote> retries_;
  std::vector<DeviceResult> results_;
};

}  // namespace ostrel::support
