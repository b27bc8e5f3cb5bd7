// One round of the command line's fleet runner over devices of one simulator process, with
// what it cost on each side: wall time, CPU of the client and of the simulator, threads.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/child_simulator.h"
#include "bench/process_usage.h"
#include "fleet/fleet_runner.h"
#include "fleet/image_inspection.h"
#include "tests/support/engine_harness.h"
#include "tests/support/fleet_run.h"

namespace ostrel::bench {

inline constexpr uint32_t kLoopbackAddress = 0x7F000001;

struct FleetRound {
  size_t devices = 0;
  double seconds = 0;
  ProcessTimes client;        // this process: the runner, its engines and its loop
  ProcessTimes simulator;     // the simulator process
  double others = 0;          // CPU seconds that went to neither: a busy machine shows here
  size_t client_threads = 0;  // the most seen during the round
  size_t simulator_threads = 0;
  bool all_updated = false;
};

// Identify and update, as `ostrel-update-cli update` does, of 4 MiB program images.
struct FleetJob {
  std::string image;
  // Read and checked once, as the command line does before its first device.
  std::shared_ptr<const FirmwareImage> checked;
  std::optional<TransferPlan> plan;  // for the simulator's model
  uint64_t frames_per_device = 0;    // link frames of one device's update, acknowledged or not

  static FleetJob Make(const support::TempDir& dir, uint32_t image_size) {
    FleetJob job;
    job.image = dir.File("image.bin");
    support::WriteFile(job.image, support::PatternImage(image_size));
    const auto report = InspectFirmware(job.image, FirmwarePart::kProgram);
    if (report.accepted) {
      job.plan = PlanTransfer(report.image->bytes, FirmwarePart::kProgram, std::string("Vexo32-K"));
    }
    if (!job.plan) {
      throw std::runtime_error("the image was not accepted");
    }
    job.checked = report.image;
    job.frames_per_device = job.plan->frames;
    return job;
  }

  FleetSettings Settings(size_t parallel) const {
    FleetSettings settings;
    settings.mode = RunMode::kUpdate;
    settings.engine = support::TestEngineOptions(std::chrono::seconds(30));
    settings.parallel = static_cast<int>(parallel);
    settings.part = FirmwarePart::kProgram;
    settings.image = checked;
    return settings;
  }
};

// Runs the first `count` devices of `simulator` at once on one I/O thread.
inline FleetRound RunFleetRound(const ChildSimulator& simulator, size_t count,
                                const FleetSettings& settings) {
  std::vector<DeviceTarget> targets;
  for (size_t i = 0; i < count; ++i) {
    targets.push_back({kLoopbackAddress, simulator.ports().at(i), {}});
  }
  // The figures are the runner's and the engines', not a terminal's.
  support::SilentOutput output;
  FleetRound round;
  round.devices = count;
  const ProcessTimes client_before = OwnTimes();
  const ProcessTimes simulator_before = simulator.Times();
  const double machine_before = MachineBusySeconds();
  const auto start = std::chrono::steady_clock::now();
  const auto results = support::RunFleet(
      settings, std::move(targets), output, std::chrono::hours(1),
      [&] {
        round.client_threads = std::max(round.client_threads, ThreadCount());
        round.simulator_threads = std::max(round.simulator_threads, simulator.Threads());
      },
      std::chrono::milliseconds(50));
  round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const ProcessTimes client_after = OwnTimes();
  const ProcessTimes simulator_after = simulator.Times();
  const double machine = MachineBusySeconds() - machine_before;
  round.client = {client_after.user - client_before.user,
                  client_after.system - client_before.system};
  round.simulator = {simulator_after.user - simulator_before.user,
                     simulator_after.system - simulator_before.system};
  round.others = std::max(0.0, machine - round.client.Total() - round.simulator.Total());
  round.all_updated =
      results && results->size() == count &&
      std::all_of(results->begin(), results->end(), [](const auto& r) {
        return r.outcome == DeviceOutcome::kCompleted && r.status == Status::kUpdated;
      });
  return round;
}

}  // namespace ostrel::bench
