// A device's last resort in a run: with no report, frame or progress for the quiet limit the
// device is given up as silent, while one that keeps answering is never cut off, however
// long its whole run takes.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

#include "cli/exit_codes.h"
#include "cli/fleet_runner.h"
#include "cli/json_output.h"
#include "controller/io_thread.h"
#include "protocol/requests.h"
#include "sim/device_simulator.h"
#include "support/engine_harness.h"

namespace ostrel::cli {
namespace {

using namespace std::chrono_literals;

constexpr auto kQuietLimit = support::Stretched(300ms);
constexpr auto kEngineReplyTimeout = 30s;  // the engine's own time-out never comes first

uint16_t Id(RequestId id) { return static_cast<uint16_t>(id); }

// Identifies one simulated device through the runner, on the loop the way the command line
// runs it, and returns its result.
DeviceResult Identify(SimOptions sim_options) {
  support::TempDir dir;
  sim_options.port = 0;
  sim_options.out_dir = dir.File("device");
  DeviceSimulator sim(std::move(sim_options));
  EXPECT_TRUE(sim.Start()) << sim.StartError();

  FleetSettings settings;
  settings.mode = RunMode::kIdentify;
  settings.engine = support::TestEngineOptions(dir, kEngineReplyTimeout);
  settings.quiet_limit = kQuietLimit;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(std::tmpfile(), &std::fclose);
  JsonOutput output(sink.get());

  std::promise<std::vector<DeviceResult>> done;
  auto finished = done.get_future();
  IoThread io;
  std::unique_ptr<FleetRunner> runner;
  asio::post(io.Context(), [&] {
    runner = std::make_unique<FleetRunner>(
        io.Context(), settings, std::vector{DeviceTarget{support::kLoopback, sim.Port(), {}}},
        output, nullptr,
        [&](const std::vector<DeviceResult>& results) { done.set_value(results); });
    runner->Start();
  });
  const bool ended = finished.wait_for(kEngineReplyTimeout / 2) == std::future_status::ready;
  std::promise<void> torn_down;
  asio::post(io.Context(), [&] {
    runner.reset();
    torn_down.set_value();
  });
  torn_down.get_future().wait();
  if (!ended) {
    ADD_FAILURE() << "the run did not end";
    return {};
  }
  const auto results = finished.get();
  EXPECT_EQ(results.size(), 1u);
  return results.empty() ? DeviceResult{} : results.front();
}

TEST(DeviceRun, GivesUpADeviceThatGoesQuietLongBeforeTheEngineWould) {
  SimOptions options;
  options.faults.push_back({FaultKind::kNoReply, Id(RequestId::REQ_GET_VERSION), 0, 0});
  const DeviceResult result = Identify(options);
  EXPECT_EQ(result.outcome, DeviceOutcome::kFailed);
  EXPECT_EQ(result.status, kExitSilent);
}

TEST(DeviceRun, NeverCutsOffADeviceThatKeepsAnsweringForLongerThanTheQuietLimit) {
  // Every answer comes after half the limit: the whole identification takes more than twice
  // the limit, yet no pause reaches it.
  SimOptions options;
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(kQuietLimit / 2);
  for (const RequestId id :
       {RequestId::REQ_OPEN_PATHWAY, RequestId::REQ_ACQUIRE_CONTROL, RequestId::REQ_GET_DEVICE_NAME,
        RequestId::REQ_GET_VERSION, RequestId::REQ_READ_VALUE2, RequestId::REQ_RELEASE_CONTROL}) {
    options.faults.push_back({FaultKind::kDelay, Id(id), 0, delay.count()});
  }
  const DeviceResult result = Identify(options);
  EXPECT_EQ(result.outcome, DeviceOutcome::kCompleted);
  EXPECT_EQ(result.name, "Vexo32-K");
  EXPECT_GT(result.seconds, std::chrono::duration<double>(2 * kQuietLimit).count());
}

}  // namespace
}  // namespace ostrel::cli
