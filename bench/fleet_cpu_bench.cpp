// A thousand devices that answer at once, as loopback does: the command line's runner updates
// all of them together with a 4 MiB program image each, and the two cores are the bound. Prints
// the total, frames per second, each side's CPU per frame, the client's peak memory, and where
// the time goes.
//
//   fleet_cpu_bench [path-to-ostrel-devsim]
//
// The simulator is one process of its own, so that this process's figures are the client's.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "bench/bench_main.h"
#include "bench/fleet_round.h"

namespace ostrel::bench {
namespace {

constexpr uint32_t kImageSize = 0x400000;  // 4 MiB
constexpr size_t kDevices = 1000;

int Run(const std::string& simulator_path) {
  support::TempDir dir;
  const FleetJob job = FleetJob::Make(dir, kImageSize);
  ChildSimulator simulator(simulator_path, dir.File("devices"), kDevices);
  const FleetRound round = RunFleetRound(simulator, kDevices, job.Settings(kDevices));
  if (!round.all_updated) {
    std::cerr << "fleet_cpu_bench: not every device was updated\n";
    return 1;
  }
  const double frames = static_cast<double>(job.frames_per_device * kDevices);
  const double per_frame = 1e6 / frames;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  const double available = round.seconds * static_cast<double>(cores);
  const double busy = round.client.Total() + round.simulator.Total();

  std::printf(
      "%zu devices at once, identify + 4 MiB program update each, %llu link frames each, "
      "no device delay\n",
      kDevices, static_cast<unsigned long long>(job.frames_per_device));
  std::printf("total %.1f s, %.0f frames/s, %.1f MB/s of image\n", round.seconds,
              frames / round.seconds,
              static_cast<double>(kImageSize) * kDevices / round.seconds / 1e6);
  std::printf(
      "CPU per frame: client %.1f us (user %.1f, system %.1f), devsim %.1f us (user %.1f, "
      "system %.1f)\n",
      round.client.Total() * per_frame, round.client.user * per_frame,
      round.client.system * per_frame, round.simulator.Total() * per_frame,
      round.simulator.user * per_frame, round.simulator.system * per_frame);
  std::printf(
      "client peak resident %.1f MiB, %zu threads; devsim peak resident %.1f MiB, %zu "
      "threads\n",
      static_cast<double>(StatusBytes("VmHWM")) / 1048576.0, round.client_threads,
      static_cast<double>(simulator.PeakResidentBytes()) / 1048576.0, round.simulator_threads);
  std::printf("where the time goes, of %ld cores x %.1f s = %.1f core-seconds:\n", cores,
              round.seconds, available);
  const auto share = [&](const char* what, double seconds) {
    std::printf("  %-22s %8.1f s  %5.1f %%\n", what, seconds, 100.0 * seconds / available);
  };
  share("client, user", round.client.user);
  share("client, system", round.client.system);
  share("devsim, user", round.simulator.user);
  share("devsim, system", round.simulator.system);
  share("other processes", round.others);
  share("idle", std::max(0.0, available - busy - round.others));
  return 0;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  return ostrel::bench::BenchMain("fleet_cpu_bench", ostrel::bench::Run, argc, argv);
}
