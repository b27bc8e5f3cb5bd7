// The command line's fleet runner updating 32 simulated devices at once beside one device
// alone, in the same run: total and per-device time, aggregate throughput, threads, CPU.
//
//   fleet_bench [path-to-ostrel-devsim]
//
// Every device is a simulator process of its own, so that /proc/self and this process's CPU
// time are the client's alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/child_simulator.h"
#include "bench/process_usage.h"
#include "controller/io_thread.h"
#include "fleet/fleet_runner.h"
#include "fleet/image_inspection.h"
#include "tests/support/engine_harness.h"

namespace ostrel::bench {
namespace {

constexpr size_t kDevices = 32;
constexpr int kRounds = 3;
constexpr uint32_t kImageSize = 0x400000;  // three pieces for the supported model
constexpr uint32_t kLoopback = 0x7F000001;

// Output nobody reads: the figures are the runner's and the engines', not a terminal's.
class CountingOutput : public FleetObserver {
 public:
  void Started(std::string_view, std::string_view) override {}
  void Status(std::string_view, uint32_t, std::string_view) override {}
  void Progress(std::string_view, int, uint64_t, uint64_t) override {}
  void Identified(std::string_view, std::string_view, std::string_view,
                  std::span<const uint8_t>) override {}
  void Result(const DeviceResult&) override {}
  void Summary(const std::vector<DeviceResult>&) override {}
};

struct Round {
  double seconds = 0;
  size_t peak_threads = 0;
  double cpu_seconds = 0;
  bool all_updated = false;
};

// One run of the fleet runner over the first `count` devices, as the command line runs it.
Round RunFleet(const std::vector<std::unique_ptr<ChildSimulator>>& devices, size_t count,
               const FleetSettings& settings) {
  std::vector<DeviceTarget> targets;
  for (size_t i = 0; i < count; ++i) targets.push_back({kLoopback, devices[i]->port(), {}});
  CountingOutput output;
  std::promise<std::vector<DeviceResult>> done;
  auto finished = done.get_future();
  Round round;
  const double cpu_before = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  {
    IoThread io;
    std::unique_ptr<FleetRunner> runner;
    asio::post(io.Context(), [&] {
      runner = std::make_unique<FleetRunner>(
          io.Context(), settings, targets, output, nullptr,
          [&done](const std::vector<DeviceResult>& results) { done.set_value(results); });
      runner->Start();
    });
    while (finished.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      round.peak_threads = std::max(round.peak_threads, ThreadCount());
    }
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::promise<void> torn_down;
    asio::post(io.Context(), [&] {
      runner.reset();
      torn_down.set_value();
    });
    torn_down.get_future().wait();
  }
  round.cpu_seconds = ProcessCpuSeconds() - cpu_before;
  const auto results = finished.get();
  round.all_updated =
      results.size() == count && std::all_of(results.begin(), results.end(), [](const auto& r) {
        return r.outcome == DeviceOutcome::kCompleted && r.status == 26;
      });
  return round;
}

int Run(const std::string& simulator_path) {
  support::TempDir dir;
  const std::string image = dir.File("image.bin");
  support::WriteFile(image, support::Pattern(kImageSize));
  const auto report = InspectFirmware(image, kPartProgram);
  const auto plan = report.accepted
                        ? PlanTransfer(report.image->bytes, kPartProgram, std::string("Vexo32-K"))
                        : std::nullopt;
  if (!plan) {
    std::cerr << "fleet_bench: the image was not accepted\n";
    return 1;
  }

  std::vector<std::unique_ptr<ChildSimulator>> devices;
  for (size_t i = 0; i < kDevices; ++i) {
    devices.push_back(
        std::make_unique<ChildSimulator>(simulator_path, dir.File("device" + std::to_string(i))));
  }
  FleetSettings settings;
  settings.mode = RunMode::kUpdate;
  settings.engine = support::TestEngineOptions(dir, std::chrono::seconds(10));
  settings.parallel = static_cast<int>(kDevices);
  settings.part = kPartProgram;
  settings.image = report.image;

  std::printf("identify + %.1f MiB program update in %zu pieces (%llu link frames) per device\n",
              plan->image_length / 1048576.0, plan->writes.size(),
              static_cast<unsigned long long>(plan->frames));
  std::printf("%-8s %10s %12s %12s %10s %8s %10s\n", "devices", "total_ms", "per_dev_ms", "MB/s",
              "vs_one", "threads", "cpu_us/f");
  double one_rate = 0;
  for (const size_t count : {size_t{1}, kDevices}) {
    std::vector<Round> rounds;
    for (int r = 0; r < kRounds; ++r) {
      rounds.push_back(RunFleet(devices, count, settings));
      if (!rounds.back().all_updated) {
        std::cerr << "fleet_bench: not every device was updated\n";
        return 1;
      }
    }
    std::sort(rounds.begin(), rounds.end(),
              [](const Round& a, const Round& b) { return a.seconds < b.seconds; });
    const Round& median = rounds[rounds.size() / 2];
    size_t threads = 0;
    for (const auto& round : rounds) threads = std::max(threads, round.peak_threads);
    const double frames = static_cast<double>(plan->frames * count);
    const double rate =
        static_cast<double>(plan->image_length) * static_cast<double>(count) / median.seconds;
    if (count == 1) one_rate = rate;
    std::printf("%-8zu %10.1f %12.1f %12.1f %9.2fx %8zu %10.1f\n", count, median.seconds * 1e3,
                median.seconds * 1e3 / static_cast<double>(count), rate / 1e6, rate / one_rate,
                threads, median.cpu_seconds * 1e6 / frames);
  }
  return 0;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  return ostrel::bench::BenchMain("fleet_bench", ostrel::bench::Run, argc, argv);
}
