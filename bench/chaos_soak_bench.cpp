// Many fleet updates against chaotic simulated devices (in this process, on loopback): how
// many completed and failed and why, how many reported a success the device does not hold
// (must be 0), how many failed devices a re-run with chaos off did not bring back (must be 0),
// the longest device run, and memory before and after.
//
//   chaos_soak_bench [updates] [devices] [parallel] [seed] [rate] [timeout-ms]
//
// Defaults: 10000 updates over 100 devices, all at once, seed 1, rate 0.3, time-out 1000 ms.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/chaos_soak.h"

namespace {

uint64_t Argument(int argc, char** argv, int index, uint64_t fallback) {
  return argc > index ? std::strtoull(argv[index], nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrel;
  const uint64_t updates = Argument(argc, argv, 1, 10000);
  support::ChaosSoakSettings settings;
  settings.devices = static_cast<size_t>(Argument(argc, argv, 2, 100));
  settings.parallel = static_cast<int>(Argument(argc, argv, 3, settings.devices));
  settings.seed = Argument(argc, argv, 4, 1);
  settings.rate = argc > 5 ? std::strtod(argv[5], nullptr) : kDefaultChaosRate;
  settings.reply_timeout = std::chrono::milliseconds(Argument(argc, argv, 6, 1000));
  if (settings.devices == 0 || settings.parallel <= 0 ||
      !(settings.rate >= 0 && settings.rate <= 1)) {
    std::fprintf(stderr, "chaos_soak_bench: devices and parallel must be above 0, rate 0 to 1\n");
    return 2;
  }
  settings.rounds = static_cast<size_t>((updates + settings.devices - 1) / settings.devices);
  settings.after_round = [&](size_t round, const support::ChaosSoakFigures& so_far) {
    std::fprintf(stderr, "round %zu of %zu: %zu updates, %zu wrong successes, %.0f s\n", round,
                 settings.rounds, so_far.runs, so_far.wrong_successes, so_far.seconds);
  };
  support::TempDir dir;
  const support::ChaosSoakFigures figures = support::RunChaosSoak(settings, dir);
  std::printf(
      "chaos soak: %zu devices, %zu rounds, %d at once, seed %llu, rate %.2f, "
      "reply time-out %lld ms\n",
      settings.devices, settings.rounds, settings.parallel,
      static_cast<unsigned long long>(settings.seed), settings.rate,
      static_cast<long long>(settings.reply_timeout.count()));
  std::printf("runs %zu, successes %zu, failures %zu\n", figures.runs, figures.successes,
              figures.failures);
  for (const auto& [reason, count] : figures.failures_by_reason) {
    std::printf("  %6zu  %s\n", count, reason.c_str());
  }
  std::printf("wrong successes %zu (must be 0)\n", figures.wrong_successes);
  std::printf("failures without a status or reason %zu, skipped %zu, past their bound %zu\n",
              figures.unexplained_failures, figures.unexpected_skips, figures.over_time);
  std::printf("re-run with chaos off %zu, not brought back %zu (must be 0)\n", figures.reruns,
              figures.not_brought_back);
  std::printf("longest run %.2f s (clean allowance %.2f s plus %lld ms a fault)\n",
              figures.longest_run, figures.clean_allowance,
              static_cast<long long>(settings.reply_timeout.count()));
  std::printf(
      "resident (freed memory given back) %ld KiB before the first round, %ld KiB after "
      "the last; peak %ld KiB after the first round, %ld KiB at the end\n",
      figures.resident_before_kib, figures.resident_after_kib, figures.peak_after_first_round_kib,
      figures.peak_kib);
  std::printf("wall time %.0f s\n", figures.seconds);
  for (const std::string& problem : figures.problems) std::printf("problem: %s\n", problem.c_str());
  if (!figures.error.empty()) {
    std::fprintf(stderr, "chaos_soak_bench: %s\n", figures.error.c_str());
    return 1;
  }
  const bool sound = figures.wrong_successes == 0 && figures.not_brought_back == 0 &&
                     figures.unexplained_failures == 0 && figures.unexpected_skips == 0 &&
                     figures.over_time == 0;
  return sound ? 0 : 1;
}
