// What a run tells whoever presents it, as one value per report: each front end visits the
// reports it shows and lets the others pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fleet/device_list.h"
#include "fleet/device_result.h"
#include "image/firmware_part.h"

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

// Each report names what it carries and borrows it: it lives only for the call that hands it
// over, on the I/O thread.
namespace fleet_event {

// Before anything else, with every device the run will work on, in order; not for a scan,
// whose addresses are no list of devices.
struct Planned {
  const std::vector<DeviceTarget>& devices;
};
// `part` is the firmware part an update writes, absent for an identification.
struct Started {
  std::string_view device;
  std::optional<FirmwarePart> part;
};
struct StatusReport {
  std::string_view device;
  Status status;
  std::string_view text;
};
struct Progress {
  std::string_view device;
  int percent;
  uint64_t bytes;
  uint64_t bytes_total;
};
// `name` and `version` end at the first zero byte, as the dialog shows them; `name_raw` and
// `version_raw` hold every byte the device sent in those fields, bytes after a zero included.
struct Identified {
  std::string_view device;
  std::string_view name;
  std::string_view version;
  std::span<const uint8_t> value2;
  std::string_view name_raw;
  std::string_view version_raw;
};
// Something went through that should not have; the warning and its text in the run's
// language (UTF-8) are also among the result's.
struct Warning {
  std::string_view device;
  const DeviceWarning& warning;
  std::string_view text;
};
struct Retry {
  std::string_view device;
  const RetryNote& retry;
};
// With verification: the image went in, and the device is given `wait` to start it before
// it is identified again, which its Started without a part then begins.
struct Verifying {
  std::string_view device;
  std::chrono::milliseconds wait;
};
// Each device ends with exactly one, a skipped device included.
struct Result {
  const DeviceResult& result;
};
// After the last device, with every result in the order the devices were listed.
struct Summary {
  const std::vector<DeviceResult>& results;
};
// A scan's address that took a connection but answered nothing: no device result, as no
// device answered, but not nothing either.
struct NoAnswer {
  std::string_view device;
  ConnectionFailure reason;
};
// The run is done with this device, answered or not, after its Result if it had one; a
// scan's addresses that never answered have only this.
struct Tried {
  std::string_view device;
};

}  // namespace fleet_event

using FleetEvent =
    std::variant<fleet_event::Planned, fleet_event::Started, fleet_event::StatusReport,
                 fleet_event::Progress, fleet_event::Identified, fleet_event::Warning,
                 fleet_event::Retry, fleet_event::Verifying, fleet_event::Result,
                 fleet_event::Summary, fleet_event::NoAnswer, fleet_event::Tried>;

// Overloaded lambdas as one visitor, for an output that shows a few kinds of report.
template <typename... Handlers>
struct Visitor : Handlers... {
  using Handlers::operator()...;
};
// clang 14 does not deduce an aggregate's arguments by itself.
template <typename... Handlers>
Visitor(Handlers...) -> Visitor<Handlers...>;

}  // namespace ostrel
