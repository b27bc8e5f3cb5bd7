// What a run tells whoever presents it, about each device; it knows no terminal, file or window.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "controller/engine_events.h"
#include "fleet/device_list.h"
#include "fleet/device_result.h"

namespace ostrel {

// A device's work is tried again: why, and after which pause.
struct RetryNote {
  int attempt = 1;  // 1 for the first retry
  int retries = 1;  // as many as the run allows
  std::chrono::milliseconds pause{0};
  Status status = Status::kConnectFailed;               // the status that ended the try before
  std::string text;                                     // its text
  ConnectionFailure reason = ConnectionFailure::kNone;  // why the connection failed
};

// Called on the I/O thread only, one call at a time. Each device ends with exactly one
// Result, a skipped device included.
class FleetObserver {
 public:
  virtual ~FleetObserver() = default;
  // Before anything else, with every device the run will work on, in order; not for a scan,
  // whose addresses are no list of devices.
  virtual void Planned(const std::vector<DeviceTarget>& /*devices*/) {}
  // `part` is the firmware part an update writes, empty for an identification.
  virtual void Started(std::string_view device, std::string_view part) = 0;
  virtual void Status(std::string_view device, ostrel::Status status, std::string_view text) = 0;
  virtual void Progress(std::string_view device, int percent, uint64_t bytes,
                        uint64_t bytes_total) = 0;
  // `name` and `version` end at the first zero byte, as the dialog shows them; `name_raw` and
  // `version_raw` hold every byte the device sent in those fields, bytes after a zero included.
  virtual void Identified(std::string_view device, std::string_view name, std::string_view version,
                          std::span<const uint8_t> value2, std::string_view name_raw,
                          std::string_view version_raw) = 0;
  // Something went through that should not have; the warning and its text in the run's
  // language (UTF-8) are also among the result's.
  virtual void Warning(std::string_view /*device*/, const DeviceWarning& /*warning*/,
                       std::string_view /*text*/) {}
  virtual void Retry(std::string_view /*device*/, const RetryNote& /*retry*/) {}
  // With verification: the image went in, and the device is given `wait` to start it before
  // it is identified again, which its Started with an empty part then begins.
  virtual void Verifying(std::string_view /*device*/, std::chrono::milliseconds /*wait*/) {}
  virtual void Result(const DeviceResult& result) = 0;
  // After the last device, with every result in the order the devices were listed.
  virtual void Summary(const std::vector<DeviceResult>& results) = 0;
  // A scan's address that took a connection but answered nothing: no device result, as no
  // device answered, but not nothing either.
  virtual void NoAnswer(std::string_view /*device*/, ConnectionFailure /*reason*/) {}
  // The run is done with this device, answered or not, after its Result if it had one; a
  // scan's addresses that never answered have only this. Nothing by default.
  virtual void Tried(std::string_view /*device*/) {}
};

// Every wire frame of every device, for a trace; on the I/O thread, one call at a time.
class WireTap {
 public:
  virtual ~WireTap() = default;
  virtual void Frame(std::string_view device, WireDirection direction,
                     std::span<const uint8_t> frame) = 0;
};

}  // namespace ostrel
