// One device's work in a run: identify, decide, update, verify, on its own engine on the
// shared loop.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "controller/engine_events.h"
#include "controller/update_engine.h"
#include "fleet/device_list.h"
#include "fleet/fleet_observer.h"
#include "fleet/fleet_settings.h"
#include "status/status_texts.h"

namespace ostrel {

// The plan for each image and device model met in a run, made once and shared by its devices.
// A run has one image, or from a library one for each model.
class PlanCache {
 public:
  // Null when the image cannot go to such a device at all.
  std::shared_ptr<const TransferPlan> For(const FirmwareImage& image, FirmwarePart part,
                                          const std::optional<std::string>& device_name);

 private:
  using Key = std::tuple<const FirmwareImage*, FirmwarePart, std::optional<std::string>>;
  std::map<Key, std::shared_ptr<const TransferPlan>> plans_;
};

// Whether a failure is one of the connection rather than the device's answer: a connection
// that could not be made, a request that did not go out, an answer that did not come.
bool IsConnectionFailure(Status status);

// Lives on the I/O thread: constructed, started, reported to and destroyed there.
class DeviceRun : public EngineEvents {
 public:
  using Done = std::function<void()>;
  DeviceRun(asio::io_context& io, const FleetSettings& settings, PlanCache& plans,
            const DeviceTarget& target, FleetObserver& observer, WireTap* tap, Done done);

  void Start();
  // Ends the device's work at once, as interrupted; nothing more goes to the device.
  void Abandon();
  // The run starts nothing new: a device waiting to try again ends with what failed.
  void StopRetrying();
  bool Finished() const { return finished_; }
  // Whether the device said anything at all; a scan lists only those that did.
  bool Answered() const { return answered_; }
  // Whether no connection could even be started (the process ran out of sockets, say): a
  // scan reports such an address rather than pass it over as empty.
  bool NotTried() const { return not_tried_; }
  const DeviceResult& Result() const { return result_; }

  void OnStatus(Status status, const DeviceReport& device) override;
  void OnFinished(const OperationOutcome& outcome, const DeviceReport& device) override;
  void OnLenientReply(const LenientReply& reply) override;
  void OnProgress(const TransferProgress& progress) override;
  void OnWireFrame(WireDirection direction, std::span<const uint8_t> frame) override;

 private:
  enum class Phase { kIdentify, kUpdate, kVerify };

  void Begin();
  bool MayRetry(const OperationOutcome& outcome) const;
  void Retry(const OperationOutcome& outcome);
  void Identified(const DeviceReport& device);
  // False once the device has ended: the file names another model, or goes back in version.
  // False once the device has ended: a library without a file for its model.
  bool FileChosen();
  bool ProductFits();
  bool VersionGoesForward();
  void Updated();
  void Verified(const DeviceReport& device);
  void NotVerified(DeviceWarning warning);
  void Warn(DeviceWarning warning);
  void Finish(DeviceOutcome outcome, ResultStatus status, std::string text);
  void Finish(DeviceOutcome outcome, ResultStatus status);
  void Failed(const OperationOutcome& outcome);
  std::string HintFor(Status status) const;
  void LeftBehind(bool changeover_sent, int pieces_written, int pieces_total);
  bool Shows() const { return settings_.mode != RunMode::kScan; }
  EngineJob Job() const;

  asio::io_context& io_;
  const FleetSettings& settings_;
  PlanCache& plans_;
  DeviceTarget target_;
  std::string label_;
  FleetObserver& observer_;
  WireTap* tap_;
  Done done_;
  // The run's image, or the one its library holds for this device's model.
  std::shared_ptr<const FirmwareImage> image_;
  std::shared_ptr<const TransferPlan> plan_;
  Phase phase_ = Phase::kIdentify;
  bool finished_ = false;
  bool answered_ = false;
  bool not_tried_ = false;
  bool silent_ = false;  // took the connection, answered nothing
  bool stop_retrying_ = false;
  int retries_in_phase_ = 0;
  // While a retry waits: how the try that failed ended.
  std::optional<OperationOutcome> retry_after_;
  std::chrono::steady_clock::time_point started_;
  DeviceResult result_;
  asio::steady_timer pause_;
  // Last, so that it is closed before anything it reports to goes away.
  UpdateEngine engine_;
};

}  // namespace ostrel
