// Exit statuses of a finished run and the version check of --skip-current.
#include "cli/run_result.h"
#include "fleet/versions.h"

#include <gtest/gtest.h>

namespace ostrel::cli {
namespace {

// Builds a result with nothing but the outcome and status filled in. Leaving the status out passes
// an empty ResultStatus, which is how the table below gets a failure with no number of its own to
// exit with.
DeviceResult R(DeviceOutcome outcome, ResultStatus status = {}) {
  DeviceResult result;
  result.outcome = outcome;
  result.status = status;
  return result;
}

TEST(ExitStatus, OneDeviceGivesItsNumberSeveralGiveOneInterruptedGives130) {
  using O = DeviceOutcome;
  struct Case {
    std::vector<DeviceResult> results;
    bool single;
    bool interrupted;
    int expected;
  };
  // A single device's failure exits with its own number, such as 6 or 103. With several devices a
  // failure gives 1, even where both failed with 112, because one number cannot speak for the
  // whole run. No results at all give 0, and the interrupted flag yields 130 even when the devices
  // completed.
  const Case cases[] = {
      {{R(O::kCompleted, Status::kUpdated)}, true, false, 0},
      {{R(O::kSkipped)}, true, false, 0},
      {{R(O::kFailed, Status::kWriteFirmwareNotSent)}, true, false, 6},
      {{R(O::kFailed, RunOutcome::kFileRefused)}, true, false, 103},
      {{R(O::kFailed, RunOutcome::kMismatch)}, true, false, 112},
      {{R(O::kFailed, RunOutcome::kNotVerified)}, true, false, 113},
      {{R(O::kFailed, RunOutcome::kOtherModel)}, true, false, 114},
      {{R(O::kFailed, RunOutcome::kOlder)}, true, false, 115},
      {{R(O::kFailed, RunOutcome::kNoFile)}, true, false, 116},
      {{R(O::kFailed, RunOutcome::kInterrupted)}, true, false, 130},
      // A failure without a status must not exit as a success.
      {{R(O::kFailed)}, true, false, 1},
      {{R(O::kCompleted, Status::kUpdated), R(O::kSkipped)}, false, false, 0},
      {{R(O::kCompleted, Status::kUpdated), R(O::kFailed, Status::kWriteFirmwareNotSent),
        R(O::kSkipped)},
       false,
       false,
       1},
      {{R(O::kFailed, RunOutcome::kMismatch), R(O::kFailed, RunOutcome::kMismatch)},
       false,
       false,
       1},
      {{}, false, false, 0},
      {{R(O::kCompleted, Status::kUpdated)}, true, true, 130},
      {{R(O::kCompleted, Status::kUpdated), R(O::kCompleted, Status::kUpdated)}, false, true, 130},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The rows have no names, so the index tells which one failed.
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    EXPECT_EQ(ExitStatusFor(c.results, c.single, c.interrupted), c.expected);
  }
}

TEST(SkipCurrent, ComparesVersionsAsTheDialogShowsThem) {
  struct Case {
    const char* device;
    const char* image;
    bool same;
  };
  // A space after the version does not count on either side, but letter case does, and V3.0021 is
  // not taken for V3.002 although it starts with it.
  const Case cases[] = {
      {"V3.002", "V3.002 ", true},
      {"V3.002 ", "V3.002", true},
      {std::string_view("V3.002\0", 7).data(), "V3.002 ", true},
      {"V3.002", "V3.003 ", false},
      {"v3.002", "V3.002 ", false},
      {"V3.0021", "V3.002 ", false},
      {"", "", false},
      {"Unknown", "Unknown", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.device) + "|" + c.image);
    EXPECT_EQ(ShowsSameVersion(c.device, c.image), c.same);
  }
}

}  // namespace
}  // namespace ostrel::cli
