// What ended a device's work: the engine's status, or one of the run's own outcomes.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <variant>

#include "protocol/status_codes.h"

namespace ostrel {

// Ends the engine never reports: the run decided them itself.
enum class RunOutcome {
  kFileRefused,  // no transfer can be planned from the file for this device
  kMismatch,     // the device is not of the model update.ini names
  // Strict verification: after the update the device does not read as the file's version.
  kNotVerified,
  // The file's product names another model than the device's (or, with strict replies, no
  // known model at all); nothing was written.
  kOtherModel,
  kOlder,  // the file's version is older than the device's; nothing was written
  // A run from a firmware library: the library holds no file for the device's model; nothing
  // was written.
  kNoFile,
  kInterrupted,
};

// Either kind of end, or none for a device skipped before its work ended in either.
class ResultStatus {
 public:
  constexpr ResultStatus() = default;
  // Implicit: a status or an outcome is a result status as it stands.
  constexpr ResultStatus(Status status) : value_(status) {}
  constexpr ResultStatus(RunOutcome outcome) : value_(outcome) {}

  constexpr std::optional<Status> Engine() const {
    if (const auto* status = std::get_if<Status>(&value_)) return *status;
    return std::nullopt;
  }
  constexpr std::optional<RunOutcome> Run() const {
    if (const auto* outcome = std::get_if<RunOutcome>(&value_)) return *outcome;
    return std::nullopt;
  }

  constexpr bool operator==(const ResultStatus&) const = default;

 private:
  std::variant<std::monostate, Status, RunOutcome> value_;
};

// The numbers the run's own outcomes are written as. Device status codes all lie below 100
// and these above, so a script that reads a result's number can tell the two kinds apart;
// 130 is what a shell reports for an interrupted program.
struct RunOutcomeNumber {
  RunOutcome outcome;
  int number;
};
inline constexpr std::array<RunOutcomeNumber, 7> kRunOutcomeNumbers{{
    {RunOutcome::kFileRefused, 103},
    {RunOutcome::kMismatch, 112},
    {RunOutcome::kNotVerified, 113},
    {RunOutcome::kOtherModel, 114},
    {RunOutcome::kOlder, 115},
    {RunOutcome::kNoFile, 116},
    {RunOutcome::kInterrupted, 130},
}};
static_assert([] {
  for (size_t i = 0; i < kRunOutcomeNumbers.size(); ++i) {
    if (kRunOutcomeNumbers[i].outcome != static_cast<RunOutcome>(i)) return false;
  }
  return kRunOutcomeNumbers.back().outcome == RunOutcome::kInterrupted;
}());

constexpr int OutcomeNumber(RunOutcome outcome) {
  return kRunOutcomeNumbers[static_cast<size_t>(outcome)].number;
}

// The one number a result status is written as, in records, exit statuses and texts: the
// device's status code, the run's own outcome's number, or 0 for none.
constexpr int OutcomeNumber(ResultStatus status) {
  if (const auto engine = status.Engine()) return static_cast<int>(Code(*engine));
  if (const auto outcome = status.Run()) return OutcomeNumber(*outcome);
  return 0;
}

}  // namespace ostrel
