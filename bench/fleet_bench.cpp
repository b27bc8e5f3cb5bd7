// The command line's fleet runner updating 32 simulated devices at once beside one device
// alone, in the same run: total and per-device time, aggregate throughput, threads, CPU.
//
//   fleet_bench [path-to-ostrel-devsim]
//
// The devices are served by one simulator process, so that /proc/self and this process's CPU
// time are the client's alone.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/fleet_round.h"

namespace ostrel::bench {
namespace {

constexpr size_t kDevices = 32;
constexpr int kRounds = 3;
constexpr uint32_t kImageSize = 0x400000;  // three pieces for the supported model

int Run(const std::string& simulator_path) {
  support::TempDir dir;
  const FleetJob job = FleetJob::Make(dir, kImageSize);
  const ChildSimulator simulator(simulator_path, dir.File("devices"), kDevices);
  const TransferPlan& plan = *job.plan;

  std::printf("identify + %.1f MiB program update in %zu pieces (%llu link frames) per device\n",
              plan.image_length / 1048576.0, plan.writes.size(),
              static_cast<unsigned long long>(plan.frames));
  std::printf("%-8s %10s %12s %12s %10s %8s %10s\n", "devices", "total_ms", "per_dev_ms", "MB/s",
              "vs_one", "threads", "cpu_us/f");
  double one_rate = 0;
  for (const size_t count : {size_t{1}, kDevices}) {
    std::vector<FleetRound> rounds;
    for (int r = 0; r < kRounds; ++r) {
      rounds.push_back(RunFleetRound(simulator, count, job.Settings(count)));
      if (!rounds.back().all_updated) {
        std::cerr << "fleet_bench: not every device was updated\n";
        return 1;
      }
    }
    std::sort(rounds.begin(), rounds.end(),
              [](const FleetRound& a, const FleetRound& b) { return a.seconds < b.seconds; });
    const FleetRound& median = rounds[rounds.size() / 2];
    size_t threads = 0;
    for (const auto& round : rounds) threads = std::max(threads, round.client_threads);
    const double frames = static_cast<double>(plan.frames * count);
    const double rate =
        static_cast<double>(plan.image_length) * static_cast<double>(count) / median.seconds;
    if (count == 1) one_rate = rate;
    std::printf("%-8zu %10.1f %12.1f %12.1f %9.2fx %8zu %10.1f\n", count, median.seconds * 1e3,
                median.seconds * 1e3 / static_cast<double>(count), rate / 1e6, rate / one_rate,
                threads, median.client.Total() * 1e6 / frames);
  }
  return 0;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  return ostrel::bench::BenchMain("fleet_bench", ostrel::bench::Run, argc, argv);
}
