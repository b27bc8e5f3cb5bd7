// One device's work in a run: identify, decide, update, on its own engine on the shared loop.
#pragma once

#include <asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "controller/engine_events.h"
#include "controller/update_engine.h"
#include "fleet/device_list.h"
#include "fleet/fleet_observer.h"
#include "status/status_texts.h"

namespace ostrel {

enum class RunMode { kIdentify, kUpdate, kScan };

// What every device of a run shares; never changed while the run goes on.
struct FleetSettings {
  RunMode mode = RunMode::kIdentify;
  EngineOptions engine;
  int parallel = 8;
  int ignored_model = 0;
  Language language = Language::kEnglish;
  // update
  uint8_t part = 1;
  // Read and checked once before the run; every device is sent these bytes.
  std::shared_ptr<const FirmwareImage> image;
  bool skip_current = false;
  bool dry_run = false;
};

// The plan for each device model met in a run, made once and shared by its devices. A run
// has one image; the cache serves that one.
class PlanCache {
 public:
  // Null when the image cannot go to such a device at all.
  std::shared_ptr<const TransferPlan> For(const FirmwareImage& image, uint8_t part,
                                          const std::optional<std::string>& device_name);

 private:
  using Key = std::pair<uint8_t, std::optional<std::string>>;
  std::map<Key, std::shared_ptr<const TransferPlan>> plans_;
};

// Lives on the I/O thread: constructed, started, reported to and destroyed there.
class DeviceRun : public EngineEvents {
 public:
  using Done = std::function<void()>;
  DeviceRun(asio::io_context& io, const FleetSettings& settings, PlanCache& plans,
            const DeviceTarget& target, FleetObserver& observer, WireTap* tap, Done done);

  void Start();
  // Ends the device's work at once, as interrupted; nothing more goes to the device.
  void Abandon();
  bool Finished() const { return finished_; }
  // Whether the device said anything at all; a scan lists only those that did.
  bool Answered() const { return answered_; }
  const DeviceResult& Result() const { return result_; }

  void OnStatus(Status status, const DeviceReport& device) override;
  void OnFinished(const OperationOutcome& outcome, const DeviceReport& device) override;
  void OnProgress(const TransferProgress& progress) override;
  void OnWireFrame(WireDirection direction, std::span<const uint8_t> frame) override;

 private:
  void Identified(const DeviceReport& device);
  void Finish(DeviceOutcome outcome, int status, std::string text);
  void Finish(DeviceOutcome outcome, int status);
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
  std::shared_ptr<const TransferPlan> plan_;
  bool finished_ = false;
  bool answered_ = false;
  std::chrono::steady_clock::time_point started_;
  DeviceResult result_;
  // Last, so that it is closed before anything it reports to goes away.
  UpdateEngine engine_;
};

}  // namespace ostrel
