// A run hosted on its own I/O thread as the front ends host it: stopped once or twice from
// outside the loop's reports, a front end's part of it made and torn down on the loop, a run
// that cannot start.
#include "fleet/hosted_run.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <system_error>
#include <thread>
#include <variant>

#include "fleet/device_list.h"
#include "fleet/result_status.h"
#include "sim/sim_fleet.h"
#include "tests/support/engine_harness.h"
#include "tests/support/fleet_run.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// Stops the run once the first device has started, in a handler after that report, with as
// many stops as asked.
class StopOnStart : public support::SilentOutput {
 public:
  // Keeps a reference to the run, so the run has to be declared first and outlive this output.
  StopOnStart(HostedRun& run, int stops) : run_(run), stops_(stops) {}
  void On(const FleetEvent& event) override {
    if (std::holds_alternative<fleet_event::Planned>(event)) ++planned_;
    // The increment is reached only for a Started event, and its old value decides: the first
    // start posts the stops, later ones are merely counted.
    if (!std::holds_alternative<fleet_event::Started>(event) || started_++ > 0) return;
    asio::post(run_.Context(), [this] {
      // Both stops are made in one handler, so the second follows the first before the device's
      // update can finish between them. What Stop returns is kept in order.
      for (int i = 0; i < stops_; ++i) at_once_.push_back(run_.Stop());
    });
  }

  std::vector<bool> at_once_;
  int started_ = 0;
  int planned_ = 0;

 private:
  HostedRun& run_;
  int stops_;
};

class HostedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = support::LoadedProgramImage(dir_);
    ASSERT_TRUE(image_);
    std::vector<SimOptions> devices(3);
    for (size_t i = 0; i < devices.size(); ++i) {
      devices[i].listen_address = "127.0.171." + std::to_string(i + 1);
      devices[i].port = 0;
      devices[i].out_dir = dir_.File("sim");
    }
    ASSERT_TRUE(fleet_.Start(std::move(devices))) << fleet_.StartError();
  }

  FleetSettings Update() const {
    FleetSettings settings;
    settings.mode = RunMode::kUpdate;
    settings.engine = support::TestEngineOptions(support::Stretched(2000ms));
    settings.image = image_;
    settings.part = FirmwarePart::kProgram;
    settings.parallel = 1;
    return settings;
  }
  std::vector<DeviceTarget> Targets() const {
    std::vector<DeviceTarget> targets;
    for (size_t i = 0; i < fleet_.Size(); ++i) {
      targets.push_back(ParseDeviceAddressPort(fleet_.Endpoint(i), 0).devices.at(0));
    }
    return targets;
  }

  support::TempDir dir_;
  std::shared_ptr<const FirmwareImage> image_;
  SimFleet fleet_;
};

TEST_F(HostedRunTest, AFirstStopLetsTheDeviceInFlightFinishASecondEndsIt) {
  struct Case {
    int stops;
    std::vector<bool> at_once;
    DeviceOutcome first_outcome;
    ResultStatus first_status;
  };
  // Stop returns false when the device in flight may still finish and true when the run is ended
  // at once. One stop therefore gives {false} and a completed update, two give {false, true} and
  // an interrupted one.
  const Case cases[] = {
      {1, {false}, DeviceOutcome::kCompleted, Status::kUpdated},
      {2, {false, true}, DeviceOutcome::kFailed, RunOutcome::kInterrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stops);
    // A new run for each case; the fleet is shared. The second and third devices are skipped in
    // both cases, so their connection counts stay at 0 throughout.
    HostedRun run;
    StopOnStart output(run, c.stops);
    run.Start(Update(), Targets(), output);
    const HostedRun::Ended ended = run.Wait();
    EXPECT_TRUE(ended.cannot_start.empty());
    EXPECT_EQ(output.at_once_, c.at_once);
    ASSERT_EQ(ended.results.size(), 3u);
    EXPECT_EQ(ended.results[0].outcome, c.first_outcome) << ended.results[0].text;
    EXPECT_EQ(ended.results[0].status, c.first_status) << ended.results[0].text;
    for (size_t i = 1; i < 3; ++i) {
      EXPECT_EQ(ended.results[i].skip_cause, SkipCause::kInterrupted) << ended.results[i].text;
      EXPECT_EQ(fleet_.Device(i).Connections(), 0u);
    }
  }
}

// The devices named by the run's Summary, the last report of a run.
class SummaryDevices : public support::SilentOutput {
 public:
  void On(const FleetEvent& event) override {
    const auto* summary = std::get_if<fleet_event::Summary>(&event);
    if (summary == nullptr) return;
    for (const DeviceResult& result : summary->results) devices_.push_back(result.device);
  }
  std::vector<std::string> devices_;
};

// Addresses where nothing listens, between and before the devices, leave no result: what is
// handed over is every device that answered, in the order of the list, as the summary showed.
TEST_F(HostedRunTest, AScanHandsOverTheDevicesThatAnsweredInTheOrderOfTheList) {
  FleetSettings settings;
  settings.mode = RunMode::kScan;
  settings.engine = support::TestEngineOptions(support::Stretched(2000ms));
  settings.parallel = 2;
  const std::vector<DeviceTarget> devices = Targets();
  const auto silent = [&](const char* address) {
    return ParseDeviceAddressPort(address, devices[0].port).devices.at(0);
  };
  const std::vector<DeviceTarget> listed{silent("127.0.171.20"), devices[2], silent("127.0.171.21"),
                                         silent("127.0.171.22"), devices[0]};
  HostedRun run;
  SummaryDevices output;
  run.Start(settings, listed, output);
  const HostedRun::Ended ended = run.Wait();
  EXPECT_TRUE(ended.cannot_start.empty());
  std::vector<std::string> handed_over;
  for (const DeviceResult& result : ended.results) {
    handed_over.push_back(result.device);
    EXPECT_EQ(result.outcome, DeviceOutcome::kCompleted) << result.text;
    EXPECT_FALSE(result.name.empty()) << result.device;
  }
  const std::vector<std::string> answered{devices[2].Label(), devices[0].Label()};
  EXPECT_EQ(handed_over, answered);
  EXPECT_EQ(output.devices_, answered);
  EXPECT_EQ(fleet_.Device(1).Connections(), 0u);
}

// Lives on the loop beside the runner, as the command line's signal watch does.
class LoopWitness : public HostedRun::LoopPart {
 public:
  // Records the thread that constructs it, which tells where the factory was called. The flag is
  // held by reference because it is read after this object is gone.
  LoopWitness(std::thread::id& made_on, bool& gone) : gone_(gone) {
    made_on = std::this_thread::get_id();
  }
  ~LoopWitness() override { gone_ = true; }

 private:
  bool& gone_;
};

TEST_F(HostedRunTest, AFrontEndsPartLivesOnTheLoopUntilTheRunIsTornDown) {
  HostedRun run;
  std::thread::id loop_thread;
  // Posted before Start, so it waits in the queue until the loop runs and then notes the loop's
  // own thread for comparison.
  asio::post(run.Context(), [&] { loop_thread = std::this_thread::get_id(); });
  std::thread::id made_on;
  bool gone = false;
  support::SilentOutput output;
  run.Start(Update(), Targets(), output, nullptr,
            [&] { return std::make_unique<LoopWitness>(made_on, gone); });
  // The loop thread writes loop_thread, made_on and gone, so they are read only after Wait has
  // returned.
  const HostedRun::Ended ended = run.Wait();
  EXPECT_EQ(ended.results.size(), 3u);
  EXPECT_EQ(made_on, loop_thread);
  EXPECT_NE(made_on, std::this_thread::get_id());
  // The run object still exists here, so the part was destroyed as the run ended and not by the
  // destructor of HostedRun.
  EXPECT_TRUE(gone);
}

TEST_F(HostedRunTest, ARunWhosePartCannotBeMadeSendsNothingAndSaysWhy) {
  HostedRun run;
  StopOnStart output(run, 0);
  // The return type has to be spelled out: a lambda that only throws would be deduced to return
  // void. The text "signals" becomes part of the exception's message, which is how the test
  // recognizes the cause.
  run.Start(Update(), Targets(), output, nullptr, []() -> std::unique_ptr<HostedRun::LoopPart> {
    throw std::system_error(std::make_error_code(std::errc::too_many_files_open), "signals");
  });
  const HostedRun::Ended ended = run.Wait();
  EXPECT_NE(ended.cannot_start.find("signals"), std::string::npos) << ended.cannot_start;
  EXPECT_TRUE(ended.results.empty());
  // No plan was reported and no device was contacted, so the failure came before the runner began
  // its work.
  EXPECT_EQ(output.planned_, 0);
  for (size_t i = 0; i < fleet_.Size(); ++i) EXPECT_EQ(fleet_.Device(i).Connections(), 0u);
}

}  // namespace
}  // namespace ostrel
