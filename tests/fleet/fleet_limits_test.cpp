// The fleet runner's own safety against simulated fleets with faulty devices: a first group
// that must complete, a most of failures, retries only before the changeover, and the check of
// each device's version after its update.
#include <gtest/gtest.h>

#include <algorithm>

#include "fleet/fleet_runner.h"
#include "fleet/outcome_text.h"
#include "sim/sim_fleet.h"
#include "tests/support/engine_harness.h"
#include "tests/support/fleet_run.h"
#include "tests/support/recording_observer.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

using support::Id;
using support::kReplyTimeout;

class FleetLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = support::LoadedProgramImage(dir_);
    ASSERT_TRUE(image_);
  }

  // One simulated device per entry on 127.0.`net`.1, .2 …, each on a port it picks.
  void StartDevices(std::vector<SimOptions> devices, int net) {
    fleet_ = std::make_unique<SimFleet>();
    for (size_t i = 0; i < devices.size(); ++i) {
      devices[i].listen_address = "127.0." + std::to_string(net) + "." + std::to_string(i + 1);
      devices[i].port = 0;
      devices[i].out_dir = dir_.File("sim" + std::to_string(net));
    }
    // A failed assertion leaves this helper only, not the test that called it.
    ASSERT_TRUE(fleet_->Start(std::move(devices))) << fleet_->StartError();
  }

  // Keeps the order in which the devices were started, so index i means the same device in the
  // targets, the results, Label and Device. An endpoint that does not parse makes at(0) throw.
  std::vector<DeviceTarget> Targets() const {
    std::vector<DeviceTarget> targets;
    for (size_t i = 0; i < fleet_->Size(); ++i) {
      targets.push_back(ParseDeviceAddressPort(fleet_->Endpoint(i), 0).devices.at(0));
    }
    return targets;
  }
  std::string Label(size_t device) const { return fleet_->Endpoint(device); }
  DeviceSimulator& Device(size_t device) { return fleet_->Device(device); }

  FleetSettings Update() const {
    FleetSettings settings;
    settings.mode = RunMode::kUpdate;
    settings.engine = support::TestEngineOptions(kReplyTimeout);
    settings.image = image_;
    settings.part = FirmwarePart::kProgram;
    settings.retry_pause = 50ms;
    settings.verify_delay = 20ms;
    return settings;
  }

  // The whole run through the runner on its own loop, as a front end drives it; the results
  // in the order the devices were listed.
  std::vector<DeviceResult> Run(const FleetSettings& settings, support::RecordingObserver& log,
                                std::vector<DeviceTarget> targets = {}) {
    // An empty list stands for the whole fleet. A test passes its own list to aim at an address
    // where no simulator runs.
    if (targets.empty()) targets = Targets();
    auto run = support::RunFleet(settings, targets, log, 60s);
    // A run that outlasts the 60 seconds gives no results. The empty vector returned here then
    // fails the size check in ExpectEnds before anything is indexed.
    if (!run) {
      ADD_FAILURE() << "the run did not end";
      return {};
    }
    std::vector<DeviceResult> results = std::move(*run);
    EXPECT_EQ(results.size(), targets.size());
    return results;
  }

  support::TempDir dir_;
  std::shared_ptr<const FirmwareImage> image_;
  std::unique_ptr<SimFleet> fleet_;
};

// The device does answer, but with an error result. That is a refusal and not a connection
// failure, which matters for whether the runner tries again. The cast keeps the bit pattern of
// 0x80000001 in a signed field.
SimOptions Refusing(RequestId id) {
  SimOptions options;
  options.faults.push_back({FaultKind::kResult, Id(id), 0, static_cast<int32_t>(0x80000001u)});
  return options;
}

// What one device of a run is expected to end with.
struct End {
  DeviceOutcome outcome;
  ResultStatus status;
  SkipCause cause = SkipCause::kNone;
};

void ExpectEnds(const std::vector<DeviceResult>& results, const std::vector<End>& ends) {
  // Has to come first, since the loop indexes results by the positions in ends.
  ASSERT_EQ(results.size(), ends.size());
  for (size_t i = 0; i < ends.size(); ++i) {
    SCOPED_TRACE(results[i].device);
    EXPECT_EQ(results[i].outcome, ends[i].outcome) << results[i].text;
    EXPECT_EQ(results[i].status, ends[i].status) << results[i].text;
    EXPECT_EQ(results[i].skip_cause, ends[i].cause);
  }
}

constexpr End kUpdated{DeviceOutcome::kCompleted, Status::kUpdated};

TEST_F(FleetLimits, TheRestStartOnlyOnceTheFirstGroupCompleted) {
  SimOptions current;
  // The same version as the test image, so with skip_current set this device is passed over.
  current.versions["PVER"] = "V3.002";
  struct Case {
    const char* name;
    std::vector<SimOptions> devices;
    bool skip_current;
    std::vector<End> ends;
    std::vector<size_t> group;  // the devices the rest wait for
  };
  // No status is set, because a device that was skipped never ran an update to report on.
  const End skipped{DeviceOutcome::kSkipped, {}, SkipCause::kCanaryFailed};
  const Case cases[] = {
      {"every device good",
       std::vector<SimOptions>(5),
       false,
       {kUpdated, kUpdated, kUpdated, kUpdated, kUpdated},
       {0, 1}},
      {"one of the group refuses the image",
       {{}, Refusing(RequestId::REQ_WRITE_FIRMWARE), {}, {}, {}},
       false,
       {kUpdated,
        {DeviceOutcome::kFailed, Status::kWriteFirmwareFailed},
        skipped,
        skipped,
        skipped},
       {0, 1}},
      // Already current proves nothing about the image: the next device joins the group.
      {"a device already current",
       {current, {}, {}, {}, {}},
       true,
       {{DeviceOutcome::kSkipped, {}, SkipCause::kAlreadyCurrent},
        kUpdated,
        kUpdated,
        kUpdated,
        kUpdated},
       {1, 2}},
  };
  int net = 120;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevices(c.devices, net++);
    FleetSettings settings = Update();
    // The first two devices that really take the update form the group. With five good devices
    // these are 0 and 1; when device 0 is already current they are 1 and 2.
    settings.canary = 2;
    settings.skip_current = c.skip_current;
    support::RecordingObserver log;
    const auto results = Run(settings, log);
    ExpectEnds(results, c.ends);
    for (size_t i = 0; i < c.ends.size(); ++i) {
      if (std::find(c.group.begin(), c.group.end(), i) != c.group.end()) continue;
      if (c.ends[i].cause == SkipCause::kCanaryFailed) {
        // A device held back by a failed group must not even be contacted, so its simulator has
        // seen no connection.
        EXPECT_EQ(Device(i).Connections(), 0u) << Label(i);
        continue;
      }
      for (const size_t member : c.group) {
        // Members listed after device i cannot have held it back. In the last case device 0 comes
        // before the group {1, 2} and is not checked, while device 3 must start after the results
        // of both 1 and 2.
        if (i < member) continue;
        EXPECT_GT(log.First("started", Label(i)), log.First("result", Label(member)))
            << Label(i) << " started before " << Label(member) << " of the group ended";
      }
    }
  }
}

TEST_F(FleetLimits, AfterTheMostFailuresNoFurtherDeviceStartsButThoseInFlightFinish) {
  SimOptions slow;
  // The delay keeps these devices in the middle of their update while the refusing one fails, so
  // the limit is reached with work still in flight.
  slow.faults.push_back(
      {FaultKind::kDelay, Id(RequestId::REQ_WRITE_FIRMWARE), 0, support::Stretched(200ms).count()});
  const auto refusing = Refusing(RequestId::REQ_ACQUIRE_CONTROL);
  const End failed{DeviceOutcome::kFailed, Status::kAcquireControlFailed};
  const End skipped{DeviceOutcome::kSkipped, {}, SkipCause::kMaxFailures};
  struct Case {
    const char* name;
    std::vector<SimOptions> devices;
    int parallel;
    int max_failures;
    std::vector<End> ends;
  };
  // One at a time with a limit of 2, devices 0 and 2 fail, so 3 and 4 are not started. With 8 in
  // parallel all four devices are under way when device 0 reaches the limit of 1, and the other
  // three still complete. A limit of 0 means none: two failures stop nothing.
  const Case cases[] = {
      {"one at a time",
       {refusing, {}, refusing, {}, {}},
       1,
       2,
       {failed, kUpdated, failed, skipped, skipped}},
      {"all in flight when the first fails",
       {refusing, slow, slow, slow},
       8,
       1,
       {failed, kUpdated, kUpdated, kUpdated}},
      {"no limit", {refusing, {}, refusing, {}}, 1, 0, {failed, kUpdated, failed, kUpdated}},
  };
  int net = 130;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevices(c.devices, net++);
    FleetSettings settings = Update();
    settings.parallel = c.parallel;
    settings.max_failures = c.max_failures;
    support::RecordingObserver log;
    const auto results = Run(settings, log);
    ExpectEnds(results, c.ends);
    for (size_t i = 0; i < c.ends.size(); ++i) {
      if (c.ends[i].cause == SkipCause::kMaxFailures) {
        // Skipped for the limit means never contacted, not started and then cut off.
        EXPECT_EQ(Device(i).Connections(), 0u) << Label(i);
      }
    }
  }
}

TEST_F(FleetLimits, OnlyConnectionFailuresBeforeTheChangeoverAreTriedAgain) {
  // Occurrence 0 silences the request each time it is sent, so retries cannot help. A number picks
  // one occurrence: 2 lets the first request pass and drops the second.
  const auto silent = [](RequestId id, uint32_t occurrence = 0) {
    SimOptions options;
    options.faults.push_back({FaultKind::kNoReply, Id(id), occurrence, 0});
    return options;
  };
  SimOptions dropping;
  dropping.close_after_frames = 3;
  struct Case {
    const char* name;
    SimOptions device;
    int retries;
    End end;
    int retried;
    uint32_t connections;
  };
  // The connection counts show where an attempt ended. Asking the version fails on the first
  // connection, so one try and two retries make 3. An update without faults takes 2 connections,
  // so one retry for control makes 3. An unanswered changeover stays at 2, because nothing is
  // opened after it.
  const Case cases[] = {
      {"version never answered",
       silent(RequestId::REQ_GET_VERSION),
       2,
       {DeviceOutcome::kFailed, Status::kGetVersionNotSent},
       2,
       3},
      {"no retries asked",
       silent(RequestId::REQ_GET_VERSION),
       0,
       {DeviceOutcome::kFailed, Status::kGetVersionNotSent},
       0,
       1},
      {"connection dropped every time",
       dropping,
       1,
       {DeviceOutcome::kFailed, Status::kGetDeviceNameNotSent},
       1,
       2},
      // The second request for control is the update's: tried again, it is granted.
      {"control not granted once, before the changeover", silent(RequestId::REQ_ACQUIRE_CONTROL, 2),
       2, kUpdated, 1, 3},
      // The device may be in its update mode by then: the operator decides.
      {"changeover unanswered",
       silent(RequestId::REQ_UPDATE_CHANGEOVER),
       2,
       {DeviceOutcome::kFailed, Status::kChangeoverNotSent},
       0,
       2},
      {"control refused by the device",
       Refusing(RequestId::REQ_ACQUIRE_CONTROL),
       2,
       {DeviceOutcome::kFailed, Status::kAcquireControlFailed},
       0,
       1},
  };
  int net = 140;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevices({c.device}, net++);
    FleetSettings settings = Update();
    settings.retries = c.retries;
    support::RecordingObserver log;
    const auto results = Run(settings, log);
    ExpectEnds(results, {c.end});
    // The retry count is checked in the result, in the simulator's connections and in the reported
    // events, so a retry that is counted but not made would show.
    EXPECT_EQ(results.at(0).retries, c.retried);
    EXPECT_EQ(Device(0).Connections(), c.connections);
    const auto retries = log.Retries();
    ASSERT_EQ(retries.size(), static_cast<size_t>(c.retried));
    for (size_t i = 0; i < retries.size(); ++i) {
      // Attempts count from 1, while the loop counts from 0. With a base pause of 50ms the first
      // retry waits 50ms and the second 100ms. The retries field keeps the number allowed, not the
      // number used.
      EXPECT_EQ(retries[i].attempt, static_cast<int>(i + 1));
      EXPECT_EQ(retries[i].retries, c.retries);
      EXPECT_EQ(retries[i].pause, settings.retry_pause * (1 << i)) << "the pause doubles";
    }
  }
}

TEST_F(FleetLimits, AnAddressWhereNothingListensIsTriedAgainAndFailsAsNotReached) {
  StartDevices({SimOptions{}}, 150);
  // The device's port on an address of the same network where nothing listens.
  DeviceTarget nobody = Targets().at(0);
  nobody.address += 99;
  FleetSettings settings = Update();
  settings.retries = 2;
  support::RecordingObserver log;
  const auto results = Run(settings, log, {nobody});
  ExpectEnds(results, {{DeviceOutcome::kFailed, Status::kOpenPathwayNotSent}});
  // Failing to connect counts as a connection failure before the changeover, so both allowed
  // retries are used up before the device is given up.
  EXPECT_EQ(results.at(0).retries, 2);
}

TEST_F(FleetLimits, VerificationReadsTheVersionAgainAndWarnsOrWithStrictRepliesFails) {
  SimOptions current;
  current.versions["PVER"] = "V3.002";
  // A device that needs a power cycle: it answers its old version after the write.
  SimOptions unchanged;
  unchanged.keep_versions = true;
  SimOptions mute_after;  // does not answer the identification after the update
  // The first name request belongs to the identification before the update and is answered. The
  // second is the one verification sends, so the update itself completes.
  mute_after.faults.push_back({FaultKind::kNoReply, Id(RequestId::REQ_GET_DEVICE_NAME), 2, 0});
  struct Case {
    const char* name;
    SimOptions device;
    bool verify;
    bool strict;
    End end;
    std::optional<std::string> version_after;
    bool verified;
    size_t warnings;
    uint32_t connections;
  };
  // The file's version is V3.002 and an unchanged device still reports V2.105. Without strict
  // replies a mismatch leaves the update completed with one warning; with them the same warning
  // comes with a kNotVerified failure. Verification costs a third connection, which is why the
  // case that does not ask for it ends at 2. No version_after means that none could be read, which
  // differs from reading an old one.
  const Case cases[] = {
      {"runs the file's version", current, true, false, kUpdated, "V3.002", true, 0, 3},
      {"still the old version", unchanged, true, false, kUpdated, "V2.105", false, 1, 3},
      {"still the old version, strict",
       unchanged,
       true,
       true,
       {DeviceOutcome::kFailed, RunOutcome::kNotVerified},
       "V2.105",
       false,
       1,
       3},
      {"not identified again", mute_after, true, false, kUpdated, std::nullopt, false, 1, 3},
      {"not identified again, strict",
       mute_after,
       true,
       true,
       {DeviceOutcome::kFailed, RunOutcome::kNotVerified},
       std::nullopt,
       false,
       1,
       3},
      {"not asked", {}, false, false, kUpdated, std::nullopt, false, 0, 2},
  };
  int net = 160;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevices({c.device}, net++);
    FleetSettings settings = Update();
    settings.verify = c.verify;
    settings.engine.strict_replies = c.strict;
    support::RecordingObserver log;
    const auto results = Run(settings, log);
    ExpectEnds(results, {c.end});
    const DeviceResult& result = results.at(0);
    EXPECT_EQ(result.verify_asked, c.verify);
    EXPECT_EQ(result.version_after, c.version_after);
    EXPECT_EQ(result.verified, c.verified);
    EXPECT_EQ(result.warnings.size(), c.warnings);
    // Compares positions in the log. Where no warning is expected the comparison itself has to be
    // false, so one check covers both the order and the absence.
    EXPECT_EQ(log.First("warning", Label(0)) < log.First("result", Label(0)), c.warnings > 0)
        << "a warning is reported before the result";
    EXPECT_EQ(Device(0).Connections(), c.connections);
  }
}

}  // namespace
}  // namespace ostrel
