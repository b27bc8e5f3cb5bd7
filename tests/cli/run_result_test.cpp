// Exit statuses of a finished run and the version check of --skip-current.
#include "cli/run_result.h"
#include "fleet/versions.h"

#include <gtest/gtest.h>

namespace ostrel::cli {
namespace {

DeviceResult R(DeviceOutcome outcome, int status) {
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
  const Case cases[] = {
      {{R(O::kCompleted, 26)}, true, false, 0},
      {{R(O::kSkipped, 0)}, true, false, 0},
      {{R(O::kFailed, 6)}, true, false, 6},
      {{R(O::kFailed, 112)}, true, false, 112},
      {{R(O::kFailed, 102)}, true, false, 102},
      {{R(O::kCompleted, 26), R(O::kSkipped, 0)}, false, false, 0},
      {{R(O::kCompleted, 26), R(O::kFailed, 6), R(O::kSkipped, 0)}, false, false, 1},
      {{R(O::kFailed, 112), R(O::kFailed, 112)}, false, false, 1},
      {{}, false, false, 0},
      {{R(O::kCompleted, 26)}, true, true, 130},
      {{R(O::kCompleted, 26), R(O::kCompleted, 26)}, false, true, 130},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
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
