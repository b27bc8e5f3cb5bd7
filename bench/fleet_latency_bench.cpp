// Devices on a network: every acknowledged frame costs a device 2 ms (its write time and the
// round trip), and the command line's runner updates 1, 8, 64 and 256 of them at once with a
// 4 MiB program image each. Where the devices' time is the bound, many at once take about as
// long as one; the table shows where the CPU becomes the bound instead.
//
//   fleet_latency_bench [path-to-ostrel-devsim]
//
// The simulator is one process of its own, so that this process's CPU time is the client's.
// others_% is the share of the machine's CPU that went to neither while a row ran: figures
// taken beside other work show it there.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/fleet_round.h"

namespace ostrel::bench {
namespace {

constexpr uint32_t kImageSize = 0x400000;  // 4 MiB
constexpr int kFrameDelayUs = 2000;
constexpr size_t kCounts[] = {1, 8, 64, 256};
constexpr int kRounds = 3;
constexpr size_t kGoalDevices = 64;
constexpr double kGoalRatio = 1.2;

double Cores() { return static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN)); }

FleetRound Median(std::vector<FleetRound> rounds) {
  std::sort(rounds.begin(), rounds.end(),
            [](const FleetRound& a, const FleetRound& b) { return a.seconds < b.seconds; });
  return rounds[rounds.size() / 2];
}

int Run(const std::string& simulator_path) {
  support::TempDir dir;
  const FleetJob job = FleetJob::Make(dir, kImageSize);
  const size_t most = kCounts[std::size(kCounts) - 1];
  ChildSimulator simulator(simulator_path, dir.File("devices"), most,
                           {"--frame-delay-us", std::to_string(kFrameDelayUs)});

  std::printf(
      "identify + 4 MiB program update per device, %llu link frames each; every acknowledgement "
      "and reply %d us late; one simulator process, median of %d rounds\n",
      static_cast<unsigned long long>(job.frames_per_device), kFrameDelayUs, kRounds);
  std::printf("%-8s %9s %8s %9s %10s %11s %11s %8s %9s %9s\n", "devices", "total_s", "vs_one",
              "speed-up", "frames/s", "client_us/f", "devsim_us/f", "threads", "devsim_th",
              "others_%");
  double one = 0;
  double goal_ratio = 0;
  for (const size_t count : kCounts) {
    std::vector<FleetRound> rounds;
    for (int r = 0; r < kRounds; ++r) {
      rounds.push_back(RunFleetRound(simulator, count, job.Settings(count)));
      if (!rounds.back().all_updated) {
        std::cerr << "fleet_latency_bench: not every device was updated\n";
        return 1;
      }
    }
    const FleetRound median = Median(rounds);
    if (count == 1) one = median.seconds;
    const double frames = static_cast<double>(job.frames_per_device * count);
    const double ratio = median.seconds / one;
    if (count == kGoalDevices) goal_ratio = ratio;
    std::printf("%-8zu %9.2f %7.2fx %8.1fx %10.0f %11.1f %11.1f %8zu %9zu %9.0f\n", count,
                median.seconds, ratio, static_cast<double>(count) / ratio, frames / median.seconds,
                median.client.Total() * 1e6 / frames, median.simulator.Total() * 1e6 / frames,
                median.client_threads, median.simulator_threads,
                100.0 * median.others / (median.seconds * Cores()));
    std::fflush(stdout);
  }
  std::printf("%zu devices took %.2fx one device's time (goal: at most %.1fx): %s\n", kGoalDevices,
              goal_ratio, kGoalRatio, goal_ratio <= kGoalRatio ? "met" : "NOT met");
  return 0;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  return ostrel::bench::BenchMain("fleet_latency_bench", ostrel::bench::Run, argc, argv);
}
