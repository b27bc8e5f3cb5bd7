// One device's work in a run: identify, decide, update, on its own engine on the shared loop.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/device_list.h"
#include "cli/fleet_output.h"
#include "cli/outcome.h"
#include "cli/trace_writer.h"
#include "controller/engine_events.h"
#include "controller/update_engine.h"

namespace ostrel::cli {

enum class RunMode { kIdentify, kUpdate, kScan };

// What every device of a run shares; never changed while the run goes on.
struct FleetSettings {
  RunMode mode = RunMode::kIdentify;
  EngineOptions engine;
  int parallel = 8;
  // Without any report, frame or progress for this long a device is given up as silent.
  std::chrono::milliseconds quiet_limit{40000};
  int ignored_model = 0;
  // update
  uint8_t part = 1;
  std::string file;
  uint32_t send_size_limit = 0;
  std::string image_version;
  bool skip_current = false;
  bool dry_run = false;
};

// Lives on the I/O thread: constructed, started, reported to and destroyed there.
class DeviceRun : public EngineEvents {
 public:
  using Done = std::function<void()>;
  DeviceRun(asio::io_context& io, const FleetSettings& settings, const DeviceTarget& target,
            FleetOutput& output, TraceWriter* trace, Done done);

  void Start();
  // Ends the device's work at once, as interrupted; nothing more goes to the device.
  void Abandon();
  bool Finished() const { return finished_; }
  // Whether the device said anything at all; a scan lists only those that did.
  bool Answered() const { return answered_; }
  const DeviceResult& Result() const { return result_; }

  void OnStatus(uint32_t code, const DeviceReport& device) override;
  void OnProgress(const TransferProgress& progress) override;
  void OnStatusText(std::string_view text) override;
  void OnWireFrame(WireDirection direction, std::span<const uint8_t> frame) override;

 private:
  void Identified(const DeviceReport& device);
  void Finish(DeviceOutcome outcome, int status, std::string text);
  void KeepAlive();
  void WatchForQuiet(std::chrono::steady_clock::time_point deadline);
  bool Shows() const { return settings_.mode != RunMode::kScan; }
  EngineJob Job() const;

  asio::io_context& io_;
  const FleetSettings& settings_;
  DeviceTarget target_;
  std::string label_;
  FleetOutput& output_;
  TraceWriter* trace_;
  Done done_;
  Operation operation_ = Operation::kConnect;
  bool finished_ = false;
  bool answered_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_heard_;  // the latest report or frame
  DeviceResult result_;
  asio::steady_timer quiet_;
  // Last, so that it is closed before anything it reports to goes away.
  UpdateEngine engine_;
};

}  // namespace ostrel::cli
