// What an update leaves in the device: a device cut off after the changeover is reported as
// left in update mode and completes when the update is run again; a completed image is what
// the device reports from then on; a re-run takes the devices left in update mode first.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fleet/fleet_runner.h"
#include "fleet/rerun.h"
#include "records/json_events.h"
#include "sim/device_simulator.h"
#include "tests/support/engine_harness.h"
#include "tests/support/fleet_run.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

using support::kReplyTimeout;

class UpdateAftermath : public ::testing::Test {
 protected:
  void Start(SimOptions options) {
    options.port = 0;
    options.out_dir = dir_.File("device");
    sim_ = std::make_unique<DeviceSimulator>(std::move(options));
    ASSERT_TRUE(sim_->Start()) << sim_->StartError();
    image_ = support::LoadedProgramImage(dir_, 0x400000);  // three pieces
    ASSERT_TRUE(image_);
  }

  DeviceResult Run(RunMode mode, bool verify = false) {
    FleetSettings settings;
    settings.mode = mode;
    settings.engine = support::TestEngineOptions(kReplyTimeout);
    settings.image = image_;
    settings.part = FirmwarePart::kProgram;
    settings.verify = verify;
    settings.verify_delay = 0ms;
    support::SilentOutput quiet;
    const auto run = support::RunFleet(
        settings, {DeviceTarget{support::kLoopback, sim_->Port(), {}}}, quiet, 60s);
    if (!run || run->size() != 1) {
      ADD_FAILURE() << "the run did not end with one result";
      return {};
    }
    return run->front();
  }

  support::TempDir dir_;
  std::unique_ptr<DeviceSimulator> sim_;
  std::shared_ptr<const FirmwareImage> image_;
};

TEST_F(UpdateAftermath, ACutOffUpdateIsLeftInUpdateModeAndRunningItAgainCompletes) {
  SimOptions device;
  // The second piece of the first update is refused; the same update run again meets no fault.
  device.faults.push_back({FaultKind::kResult, static_cast<uint16_t>(RequestId::REQ_WRITE_FIRMWARE),
                           2, static_cast<int32_t>(0x80000001u)});
  Start(device);

  const DeviceResult cut = Run(RunMode::kUpdate);
  EXPECT_EQ(cut.outcome, DeviceOutcome::kFailed);
  EXPECT_EQ(cut.status, Status::kWriteFirmwareFailed);
  EXPECT_TRUE(cut.left_in_update_mode);
  EXPECT_EQ(cut.pieces_written, 1);
  EXPECT_EQ(cut.pieces_total, 3);
  EXPECT_EQ(LeftInUpdateModeText(cut),
            "left in update mode, 1 of 3 pieces written; run the update again");
  const auto event = nlohmann::json::parse(records::ResultEvent(cut));
  EXPECT_EQ(event["left_in_update_mode"], true);
  EXPECT_EQ(event["pieces_written"], 1);
  EXPECT_EQ(event["pieces_total"], 3);
  // Nothing complete came in: the device still says what it said before.
  EXPECT_EQ(Run(RunMode::kIdentify).version_before, "V2.105");

  const DeviceResult again = Run(RunMode::kUpdate, true);
  EXPECT_EQ(again.outcome, DeviceOutcome::kCompleted);
  EXPECT_EQ(again.status, Status::kUpdated);
  EXPECT_FALSE(again.left_in_update_mode);
  EXPECT_EQ(again.version_after, "V3.002");
  EXPECT_TRUE(again.verified);
  EXPECT_TRUE(again.warnings.empty());
}

TEST_F(UpdateAftermath, ADeviceAnswersTheVersionOfTheImageItTookUnlessToldToKeepItsOwn) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "remembered");
    SimOptions device;
    device.keep_versions = keep;
    Start(device);
    const DeviceResult updated = Run(RunMode::kUpdate);
    EXPECT_EQ(updated.status, Status::kUpdated);
    EXPECT_FALSE(updated.left_in_update_mode);
    EXPECT_EQ(Run(RunMode::kIdentify).version_before, keep ? "V2.105" : "V3.002");
  }
}

TEST(Rerun, DevicesLeftInUpdateModeComeFirst) {
  const auto target = [](uint32_t host) { return DeviceTarget{0x7F000000u + host, 12302, {}}; };
  const std::vector<RecordedDevice> record{
      {target(1), RecordedEnd::kFailed, false},
      {target(2), RecordedEnd::kCompleted, false},
      {target(3), RecordedEnd::kFailed, true},
      {target(4), RecordedEnd::kNone, false},
  };
  std::vector<uint32_t> order;
  for (const DeviceTarget& device : DevicesToRerun(record, false)) order.push_back(device.address);
  EXPECT_EQ(order, (std::vector<uint32_t>{0x7F000003u, 0x7F000001u, 0x7F000004u}));
}

}  // namespace
}  // namespace ostrel
