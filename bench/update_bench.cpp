// Whole updates through the engine against the simulator on loopback, each set against a bare
// loopback ping-pong of as many frames, measured in the same run: the ratio says what the
// program's own work adds to the time the wire rhythm itself takes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "image/firmware_image.h"
#include "sim/device_simulator.h"

namespace ostrel::bench {
namespace {

// Context switches of all the process's threads so far, ended ones included: each one that
// waits for the next frame's answer costs at least one.
uint64_t ContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_nvcsw) + static_cast<uint64_t>(usage.ru_nivcsw);
}

size_t WritesSince(const DeviceSimulator& simulator, size_t first) {
  const auto requests = simulator.Requests();
  return static_cast<size_t>(
      std::count_if(requests.begin() + static_cast<long>(first), requests.end(),
                    [](const RequestRecord& r) { return r.name == "REQ_WRITE_FIRMWARE"; }));
}

void BM_Update(benchmark::State& state, uint8_t part, uint32_t file_size) {
  TempDir dir;
  SimOptions options;
  options.port = 0;
  options.out_dir = dir.File("device");
  DeviceSimulator simulator(std::move(options));
  if (!simulator.Start()) {
    state.SkipWithError(simulator.StartError().c_str());
    return;
  }
  const std::string firmware = dir.File("image.bin");
  WritePatternFile(firmware, file_size);
  EngineRig rig(simulator.Port(), dir.File("update.ini"));
  if (!rig.Connect(part, firmware)) {
    state.SkipWithError(("connect ended with status " + std::to_string(rig.last_status())).c_str());
    return;
  }
  LoopbackPingPong pingpong;

  std::chrono::duration<double> updating{};
  std::chrono::duration<double> bare{};
  uint64_t frames = 0;
  uint64_t switches = 0;
  uint64_t bare_switches = 0;
  size_t writes = 0;
  for (auto _ : state) {
    const uint64_t frames_before = simulator.FramesReceived();
    const size_t requests_before = simulator.Requests().size();
    const uint64_t switches_before = ContextSwitches();
    const auto start = std::chrono::steady_clock::now();
    if (!rig.Update()) {
      state.SkipWithError(
          ("update ended with status " + std::to_string(rig.last_status())).c_str());
      break;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    switches += ContextSwitches() - switches_before;
    state.SetIterationTime(elapsed.count());
    updating += elapsed;
    // Every request frame of the update, the short requests' and the image's alike.
    frames = simulator.FramesReceived() - frames_before;
    writes = WritesSince(simulator, requests_before);
    const uint64_t bare_before = ContextSwitches();
    bare += pingpong.Run(frames);
    bare_switches += ContextSwitches() - bare_before;
  }
  if (state.error_occurred()) {
    return;
  }
  if (!simulator.Violations().empty()) {
    state.SkipWithError("the simulator saw protocol violations");
    return;
  }
  const auto updates = static_cast<double>(state.iterations());
  const auto all_frames = updates * static_cast<double>(frames);
  const auto per_frame = [&](std::chrono::duration<double> total) {
    return total.count() * 1e6 / all_frames;
  };
  state.counters["s/update"] = updating.count() / updates;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["writes"] = static_cast<double>(writes);
  state.counters["us/frame"] = per_frame(updating);
  state.counters["bare_us/frame"] = per_frame(bare);
  state.counters["ratio"] = updating / bare;
  state.counters["switches/frame"] = static_cast<double>(switches) / all_frames;
  state.counters["bare_switches/frame"] = static_cast<double>(bare_switches) / all_frames;
}

constexpr int kUpdates = 3;

BENCHMARK_CAPTURE(BM_Update, boot_1MiB_whole, kPartBoot, kMebibyte)
    ->Iterations(kUpdates)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Update, program_4MiB_3_pieces, kPartProgram, 4 * kMebibyte)
    ->Iterations(kUpdates)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Update, program_7MiB_6_pieces, kPartProgram, 7 * kMebibyte)
    ->Iterations(kUpdates)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel::bench

BENCHMARK_MAIN();
