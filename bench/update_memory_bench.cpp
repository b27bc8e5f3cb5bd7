// Peak resident memory of a headless 7 MiB program update above the process's idle size. The
// device runs in a child process, so only the program's own buffers count.
//
//   update_memory_bench [path-to-ostrel-devsim]
//
// Without a path the simulator is taken from the build tree next to this program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "bench/bench_main.h"
#include "bench/child_simulator.h"
#include "bench/engine_client.h"
#include "bench/process_usage.h"

namespace ostrel::bench {
namespace {

// The most a piece image may be, and what the update may hold at its peak: three of those.
constexpr uint64_t kLargestPiece = 0x10F010;
constexpr uint64_t kPeakLimit = 3 * kLargestPiece;
constexpr int kUpdates = 3;
// The kernel's resident counts are kept per CPU and may lag by a few pages.
constexpr uint64_t kCounterSlack = 256 * 1024;

// Sets the peak back to the present size, so the next peak read is this update's alone.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  if (!clear || StatusBytes("VmHWM") > StatusBytes("VmRSS") + kCounterSlack) {
    throw std::runtime_error("this kernel does not reset VmHWM through /proc/self/clear_refs");
  }
}

int Run(const std::string& simulator_path) {
  support::TempDir dir;
  const std::string firmware = dir.File("image.bin");
  support::WriteFile(firmware, support::PatternImage(7 * kMebibyte));
  ChildSimulator simulator(simulator_path, dir.File("device"));
  EngineClient client(simulator.port());
  if (const auto connected = client.Connect(FirmwarePart::kProgram); !connected.done) {
    std::cerr << "connect ended with status " << connected.last_status << "\n";
    return 1;
  }
  std::printf("7 MiB program update in 6 pieces, simulator in process %s\n",
              simulator_path.c_str());
  // Idle: connected and identified, nothing sent yet. Each update's peak is taken against it,
  // since the allocator may keep a finished update's buffers for the next one.
  const uint64_t idle = StatusBytes("VmRSS");
  std::printf("%-8s %14s %14s %14s %14s %14s %8s\n", "update", "idle bytes", "peak bytes",
              "delta bytes", "limit bytes", "after bytes", "threads");
  uint64_t worst = 0;
  for (int i = 1; i <= kUpdates; ++i) {
    ResetPeak();
    const auto updated = client.Update(FirmwarePart::kProgram, firmware);
    if (!updated.done) {
      std::cerr << "update ended with status " << updated.last_status << "\n";
      return 1;
    }
    const uint64_t peak = StatusBytes("VmHWM");
    const uint64_t delta = peak > idle ? peak - idle : 0;
    worst = std::max(worst, delta);
    std::printf("%-8d %14llu %14llu %14llu %14llu %14llu %8zu\n", i,
                static_cast<unsigned long long>(idle), static_cast<unsigned long long>(peak),
                static_cast<unsigned long long>(delta), static_cast<unsigned long long>(kPeakLimit),
                static_cast<unsigned long long>(StatusBytes("VmRSS")), updated.peak_threads);
  }
  std::printf("largest delta %llu bytes = %.2f x 0x10F010; limit 3 x 0x10F010 = %llu bytes: %s\n",
              static_cast<unsigned long long>(worst),
              static_cast<double>(worst) / static_cast<double>(kLargestPiece),
              static_cast<unsigned long long>(kPeakLimit), worst <= kPeakLimit ? "met" : "MISSED");
  return worst <= kPeakLimit ? 0 : 1;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  return ostrel::bench::BenchMain("update_memory_bench", ostrel::bench::Run, argc, argv);
}
