// Sixteen engines on the one I/O thread updating sixteen simulated devices at once, beside
// one engine updating one device alone: what sharing the loop costs.
//
//   many_devices_bench [path-to-ostrel-devsim]
//
// Each device is its own simulator process, with its own state and stored images.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/child_simulator.h"
#include "bench/engine_client.h"
#include "bench/process_usage.h"
#include "link/io_thread.h"

namespace ostrel::bench {
namespace {

// The program measures one update alone and then sixteen at once on the same fleet, and prints a
// row for each. Device, event recorder and engine belong together by their index, and all engines
// share one loop. All devices must be connected before the first update. For each row the frame
// and CPU totals are read before and after the rounds, so that only the difference counts and
// connecting is left out.
constexpr size_t kDevices = 16;
constexpr int kRounds = 3;
constexpr uint32_t kImageSize = 7 * kMebibyte;

// Sorts its own copy, so the caller's order stays. With three rounds it returns index 1, the
// middle one; an even count would give the upper of the two middle values. The list must not be
// empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Devices and engines; the loop is declared first, so every engine has closed before it stops.
class Fleet {
 public:
  Fleet(const support::TempDir& dir, const std::string& simulator_path) {
    for (size_t i = 0; i < kDevices; ++i) {
      devices_.push_back(
          std::make_unique<ChildSimulator>(simulator_path, dir.File("device" + std::to_string(i))));
      events_.push_back(std::make_unique<RecordingEvents>(false));
      // The engine gets a reference to its recorder, so the recorder has to exist first. Held by
      // pointer, it keeps its address while the vector grows.
      engines_.push_back(std::make_unique<UpdateEngine>(
          io_.Context(), *events_.back(), support::TestEngineOptions(std::chrono::seconds(10))));
    }
  }

  // Connects the devices one after another and stops at the first that does not end as connected.
  bool ConnectAll() {
    for (size_t i = 0; i < kDevices; ++i) {
      const auto connected = RunOperation(
          *events_[i], [&] { engines_[i]->Connect(support::ConnectJob(devices_[i]->port())); },
          Code(Status::kConnected));
      if (!connected.done) {
        std::cerr << "device " << i << ": connect ended with status " << connected.last_status
                  << "\n";
        return false;
      }
    }
    return true;
  }

  // Updates the first `count` devices at once; the seconds until the last one is done.
  double UpdateAtOnce(size_t count, const std::string& image, size_t* peak_threads) {
    std::vector<size_t> idles;
    // Taken before any update starts, so that an engine that finishes early is not missed: one
    // with 3 idles so far is awaited until its fourth.
    for (size_t i = 0; i < count; ++i) idles.push_back(events_[i]->Idles() + 1);
    // One image and one plan for every device, as a fleet run shares them.
    EngineJob job = support::UpdateJob(0, FirmwarePart::kProgram, image, std::string("Vexo32-K"));
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < count; ++i) {
      job.device_port = devices_[i]->port();
      engines_[i]->Update(job);
    }
    for (size_t i = 0; i < count; ++i) {
      // The short wait lets the thread count be sampled about every 20 ms. Waiting in index order
      // still ends with the slowest device, and the guard runs from the common start, not afresh
      // for each device. A negative result tells the caller that the round failed.
      while (!events_[i]->WaitIdle(idles[i], std::chrono::milliseconds(20))) {
        *peak_threads = std::max(*peak_threads, ThreadCount());
        if (std::chrono::steady_clock::now() - start > kOperationGuard) return -1.0;
      }
    }
    // Read before the statuses are checked, so the check is not timed.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    for (size_t i = 0; i < count; ++i) {
      if (events_[i]->Statuses().back() != Code(Status::kUpdated)) {
        std::cerr << "device " << i << ": update ended with status "
                  << events_[i]->Statuses().back() << "\n";
        return -1.0;
      }
    }
    return elapsed.count();
  }

  uint64_t FramesSent() const {
    uint64_t frames = 0;
    for (const auto& events : events_) frames += events->FramesSent();
    return frames;
  }
  double DevicesCpuSeconds() const {
    double seconds = 0.0;
    for (const auto& device : devices_) seconds += device->CpuSeconds();
    return seconds;
  }
  IoThread& io() { return io_; }

 private:
  // Members are destroyed in reverse order: engines, loop, recorders, devices. The recorders thus
  // outlive the engines that refer to them, and the simulators run until the engines are gone.
  std::vector<std::unique_ptr<ChildSimulator>> devices_;
  std::vector<std::unique_ptr<RecordingEvents>> events_;
  IoThread io_;
  std::vector<std::unique_ptr<UpdateEngine>> engines_;
};

int Run(const std::string& simulator_path) {
  support::TempDir dir;
  const std::string image = dir.File("image.bin");
  support::WriteFile(image, support::PatternImage(kImageSize));
  Fleet fleet(dir, simulator_path);
  if (!fleet.ConnectAll()) return 1;
  std::printf("7 MiB program updates in 6 pieces, one I/O thread, each device its own process\n");
  std::printf("%-8s %8s %10s %10s %10s %12s %11s %8s\n", "devices", "frames", "total_ms",
              "per_dev_ms", "frames/s", "loop_us/f", "devs_us/f", "threads");
  for (const size_t count : {size_t{1}, kDevices}) {
    std::vector<double> times;
    // A starting value that the rounds can only raise, so the row shows the highest count seen.
    size_t threads = ThreadCount();
    const uint64_t frames_before = fleet.FramesSent();
    const double loop_before = LoopThreadCpuSeconds(fleet.io().Context());
    const double devices_before = fleet.DevicesCpuSeconds();
    for (int round = 0; round < kRounds; ++round) {
      const double seconds = fleet.UpdateAtOnce(count, image, &threads);
      if (seconds < 0) return 1;
      times.push_back(seconds);
    }
    // Frames of all rounds together. The CPU figures divide by this sum because they cover all
    // rounds too, while the rate sets the frames of one round against the median time.
    const double frames = static_cast<double>(fleet.FramesSent() - frames_before);
    const double total = Median(times);
    const double frames_per_round = frames / kRounds;
    // With 16 devices and a median of 2 s, total_ms is 2000 and per_dev_ms is 125, the total
    // shared out and not the time one device took.
    std::printf("%-8zu %8.0f %10.1f %10.1f %10.0f %12.1f %11.1f %8zu\n", count, frames_per_round,
                total * 1e3, total * 1e3 / static_cast<double>(count), frames_per_round / total,
                (LoopThreadCpuSeconds(fleet.io().Context()) - loop_before) * 1e6 / frames,
                (fleet.DevicesCpuSeconds() - devices_before) * 1e6 / frames, threads);
  }
  return 0;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  return ostrel::bench::BenchMain("many_devices_bench", ostrel::bench::Run, argc, argv);
}
