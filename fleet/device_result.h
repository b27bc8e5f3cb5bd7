// What a run found out about each device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/connection_failure.h"
#include "fleet/result_status.h"

namespace ostrel {

enum class DeviceOutcome { kCompleted, kFailed, kSkipped };

// Why a device was skipped: a re-run takes up every one but those already current.
enum class SkipCause { kNone, kAlreadyCurrent, kInterrupted, kMaxFailures, kCanaryFailed };

// What went through although it should not have.
enum class WarningCause {
  kNoReadablePacket,     // a reply without a readable packet was taken as accepted
  kUnknownCommand,       // a reply that named a command this program never sent, taken as accepted
  kOtherModelAllowed,    // the file is for another model, and the operator allowed it
  kNoKnownModel,         // the file's product names no known model
  kUnknownDeviceModel,   // the device's name names no known model
  kVersionsNotCompared,  // the two versions have no order
  kOlderAllowed,         // the file is older than the device, and the operator allowed it
  kNotVerified,          // after the update the device does not report the file's version
  kNotAskedAgain,        // the run was interrupted before the device was identified again
  kNotIdentifiedAgain,   // identifying it again after the update failed
};
inline constexpr int kWarningCauses = 10;

// A warning by its cause and what it names (UTF-8), so that each front end words it in its
// own language: the request and the reply's command; the file's product or version and the
// device's name or version; the version the device reports after the update and the file's;
// the status that ended the identification after the update, and why its connection failed.
struct DeviceWarning {
  WarningCause cause = WarningCause::kNoReadablePacket;
  std::string first;
  std::string second;
  ConnectionFailure reason = ConnectionFailure::kNone;
};

struct DeviceResult {
  std::string device;  // "ADDR:PORT"
  std::string name;    // as the device reported it; empty when it never said
  std::string version_before;
  // Every byte the device sent in those two fields; name and version end at the first zero.
  std::string name_raw;
  std::string version_raw;
  // Value 2 as the device reported it, its last byte zeroed as the dialog does; empty when
  // the device was never identified.
  std::vector<uint8_t> value2;
  DeviceOutcome outcome = DeviceOutcome::kFailed;
  ResultStatus status;  // none for a device skipped before its work ended
  std::string text;     // the status's text; for a skipped device, why (UTF-8)
  // For a failure of the connection rather than of the device's answer: why, and the system's
  // own words for it (UTF-8; empty when it said nothing).
  ConnectionFailure reason = ConnectionFailure::kNone;
  std::string error;
  // What to look at when the status points somewhere the operator can check, in words
  // (UTF-8); empty otherwise. The status text itself stays as it is.
  std::string hint;
  uint64_t frames_acknowledged = 0;  // of the image, before a device stalled
  SkipCause skip_cause = SkipCause::kNone;
  // What the skip reason names: the version the device already runs, the device of the first
  // group that failed, or how many devices had failed.
  std::string skip_subject;
  double seconds = 0;
  // What went through although it should not have, in words (UTF-8), in order.
  std::vector<std::string> warnings;
  std::vector<DeviceWarning> warning_causes;  // the same warnings by their causes
  int retries = 0;                            // tries after the first
  // The update's changeover went out and the update did not complete: the device may stay in
  // its update mode, holding part of an image, until the update is run again. Pieces: the
  // image's writes (1 for a whole image) and how many of them the device took.
  bool left_in_update_mode = false;
  int pieces_written = 0;
  int pieces_total = 0;
  // With verification: whether the device was identified again after the update, what it
  // said its version was then, and whether that reads as the file's version.
  bool verify_asked = false;
  std::optional<std::string> version_after;
  bool verified = false;
  // From a firmware library: the file this device was given (or would be, in a dry run), its
  // SHA-256 and version. Empty in a run of one file, whose record names that file once.
  std::string file{};
  std::string file_sha256{};
  std::string file_version{};
};

struct RunCounts {
  int ok = 0;
  int failed = 0;
  int skipped = 0;
};
RunCounts CountResults(const std::vector<DeviceResult>& results);

// The name a record gives a connection failure ("refused", "no answer"…), empty for kNone.
const char* ConnectionFailureName(ConnectionFailure reason);

// "left in update mode, N of M pieces written; run the update again"; empty for a device that
// was not left so.
std::string LeftInUpdateModeText(const DeviceResult& result);

// The name a record gives a skip cause, and back; kNone for a name it does not know.
const char* SkipCauseName(SkipCause cause);
SkipCause SkipCauseNamed(std::string_view name);

}  // namespace ostrel
