// What a run found out about each device.
#include "fleet/device_result.h"

#include <string>

#include "fleet/run_texts.h"

namespace ostrel {

// Tallies results by outcome and gives the texts that go with a device's result: the names of
// connection failures and skip causes, and the note on a device left in update mode. The skip
// causes and their names stand in one table that is searched in both directions, so a name that
// SkipCauseName gives is turned back into the same cause by SkipCauseNamed.
RunCounts CountResults(const std::vector<DeviceResult>& results) {
  RunCounts counts;
  for (const auto& result : results) {
    switch (result.outcome) {
      case DeviceOutcome::kCompleted:
        ++counts.ok;
        break;
      case DeviceOutcome::kFailed:
        ++counts.failed;
        break;
      case DeviceOutcome::kSkipped:
        ++counts.skipped;
        break;
    }
  }
  return counts;
}

namespace {

struct CauseName {
  SkipCause cause;
  const char* name;
};
// kNone has no row, so its name comes out empty and an unknown name reads back as kNone. Names
// must stay distinct, since the search takes the first match.
constexpr CauseName kCauseNames[] = {
    {SkipCause::kAlreadyCurrent, "already_current"},
    {SkipCause::kInterrupted, "interrupted"},
    {SkipCause::kMaxFailures, "max_failures"},
    {SkipCause::kCanaryFailed, "canary_failed"},
};

}  // namespace

const char* ConnectionFailureName(ConnectionFailure reason) {
  switch (reason) {
    case ConnectionFailure::kNone:
      break;
    case ConnectionFailure::kRefused:
      return "refused";
    case ConnectionFailure::kTimedOut:
      return "timed out";
    case ConnectionFailure::kUnreachable:
      return "unreachable";
    case ConnectionFailure::kReset:
      return "reset";
    case ConnectionFailure::kClosed:
      return "closed";
    case ConnectionFailure::kNoAnswer:
      return "no answer";
    case ConnectionFailure::kProtocolFault:
      return "protocol fault";
    case ConnectionFailure::kStalled:
      return "stalled";
  }
  return "";
}

std::string LeftInUpdateModeText(const DeviceResult& result) {
  if (!result.left_in_update_mode) return {};
  return "left in update mode, " + std::to_string(result.pieces_written) + " of " +
         std::to_string(result.pieces_total) + " pieces written; run the update again";
}

const char* SkipCauseName(SkipCause cause) {
  for (const auto& entry : kCauseNames) {
    if (entry.cause == cause) return entry.name;
  }
  return "";
}

SkipCause SkipCauseNamed(std::string_view name) {
  for (const auto& entry : kCauseNames) {
    // The string_view makes this compare characters; two plain char pointers would compare
    // addresses.
    if (entry.name == name) return entry.cause;
  }
  return SkipCause::kNone;
}

}  // namespace ostrel
