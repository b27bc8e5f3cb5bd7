// One device's work in a run, driven through the fleet runner on the loop as every front end
// drives it: the engine alone decides when a device has failed, and a plan is made once per
// model and shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "fleet/fleet_runner.h"
#include "protocol/requests.h"
#include "sim/device_simulator.h"
#include "tests/support/engine_harness.h"
#include "tests/support/fleet_run.h"
#include "tests/support/recording_observer.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

using support::Id;
using support::kReplyTimeout;
using support::RecordingObserver;

using EightBytes = std::array<uint8_t, 8>;

// Identifies one simulated device through the runner and returns its result; the device's
// hardware address as its list gives it, else as the settings do.
DeviceResult Identify(SimOptions sim_options, RecordingObserver& observer,
                      std::optional<EightBytes> listed = std::nullopt,
                      EightBytes from_settings = kDefaultHardwareAddress) {
  support::TempDir dir;
  sim_options.port = 0;
  sim_options.out_dir = dir.File("device");
  DeviceSimulator sim(std::move(sim_options));
  EXPECT_TRUE(sim.Start()) << sim.StartError();

  FleetSettings settings;
  settings.mode = RunMode::kIdentify;
  settings.engine = support::TestEngineOptions(kReplyTimeout);
  settings.hardware_address = from_settings;

  const auto run = support::RunFleet(
      settings, {DeviceTarget{support::kLoopback, sim.Port(), listed}}, observer, 30s);
  if (!run) {
    ADD_FAILURE() << "the run did not end";
    return {};
  }
  const std::vector<DeviceResult>& results = *run;
  EXPECT_EQ(results.size(), 1u);
  return results.empty() ? DeviceResult{} : results.front();
}

TEST(DeviceRun, ADeviceThatFallsSilentFailsWithTheCodeOfTheRequestItLeftUnanswered) {
  SimOptions options;
  options.faults.push_back({FaultKind::kNoReply, Id(RequestId::REQ_GET_VERSION), 0, 0});
  RecordingObserver observer;
  const DeviceResult result = Identify(options, observer);
  EXPECT_EQ(result.outcome, DeviceOutcome::kFailed);
  EXPECT_EQ(result.status, Status::kGetVersionNotSent);
  EXPECT_NE(result.text.find("[ERROR:104]"), std::string::npos) << result.text;
  EXPECT_EQ(observer.Statuses(), std::vector<Status>{Status::kGetVersionNotSent});
  EXPECT_EQ(observer.Results().size(), 1u);
}

// A device opens the pathway only to its own hardware address: that the right one went out
// shows where each request took it from.
TEST(DeviceRun, RequestsCarryTheListsHardwareAddressElseTheSettings) {
  const EightBytes own{0x02, 0x00, 0x00, 0x00, 0x00, 0x07};
  const EightBytes other{0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
  struct Case {
    const char* name;
    std::optional<EightBytes> listed;
    EightBytes from_settings;
    bool completes;
  };
  const Case cases[] = {
      {"from the settings", std::nullopt, own, true},
      {"from the list, over the settings", own, other, true},
      {"the list's, wrong, over the settings' right one", other, own, false},
      {"the settings' default", std::nullopt, kDefaultHardwareAddress, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimOptions options;
    std::copy_n(own.begin(), options.device_address.size(), options.device_address.begin());
    RecordingObserver observer;
    const DeviceResult result = Identify(options, observer, c.listed, c.from_settings);
    EXPECT_EQ(result.outcome, c.completes ? DeviceOutcome::kCompleted : DeviceOutcome::kFailed);
    if (!c.completes) {
      EXPECT_EQ(result.status, Status::kOpenPathwayFailed) << "the pathway refused";
    }
  }
}

TEST(DeviceRun, ADeviceThatKeepsAnsweringSlowlyIsNeverCutOff) {
  // Every answer comes after half the reply time-out: the whole identification takes longer
  // than twice the time-out, yet no single answer reaches it.
  SimOptions options;
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(kReplyTimeout / 2);
  for (const RequestId id :
       {RequestId::REQ_OPEN_PATHWAY, RequestId::REQ_ACQUIRE_CONTROL, RequestId::REQ_GET_DEVICE_NAME,
        RequestId::REQ_GET_VERSION, RequestId::REQ_READ_VALUE2, RequestId::REQ_RELEASE_CONTROL}) {
    options.faults.push_back({FaultKind::kDelay, Id(id), 0, delay.count()});
  }
  RecordingObserver observer;
  const DeviceResult result = Identify(options, observer);
  EXPECT_EQ(result.outcome, DeviceOutcome::kCompleted);
  EXPECT_EQ(result.status, Status::kConnected);
  EXPECT_EQ(result.name, "Vexo32-K");
  EXPECT_GT(result.seconds, std::chrono::duration<double>(2 * kReplyTimeout).count());
}

TEST(PlanCache, OnePlanPerModelSharedByItsDevicesAndNoneForAnImageThatCannotGo) {
  FirmwareImage image;
  image.bytes = support::Pattern(0x400000);
  PlanCache plans;
  const auto first = plans.For(image, FirmwarePart::kProgram, std::string("Vexo32-K"));
  ASSERT_TRUE(first);
  EXPECT_EQ(plans.For(image, FirmwarePart::kProgram, std::string("Vexo32-K")), first);
  const auto other = plans.For(image, FirmwarePart::kProgram, std::string("Q-Family 16"));
  ASSERT_TRUE(other);
  EXPECT_NE(other, first);
  EXPECT_EQ(other->writes.size(), 2u);
  // The same image as boot is another plan: the part is part of the key.
  const auto boot = plans.For(image, FirmwarePart::kBoot, std::string("Vexo32-K"));
  ASSERT_TRUE(boot);
  EXPECT_NE(boot, first);
  EXPECT_EQ(boot->writes.front().command, "FIRM:BOOT");
  FirmwareImage odd;
  odd.bytes = support::Pattern(0x400001);
  EXPECT_FALSE(plans.For(odd, FirmwarePart::kProgram, std::string("Vexo32-K")));
}

}  // namespace
}  // namespace ostrel
