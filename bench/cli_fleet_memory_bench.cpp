// Peak resident memory and speed of one ostrel-update-cli process updating a large simulated
// fleet, every device sent one 4 MiB program image: the image is held once for the whole run,
// and each device costs only its engine, so the peak stays near the image's size.
//
//   cli_fleet_memory_bench [path-to-ostrel-devsim]      (OSTREL_BENCH_DEVICES=N, default 1000)
//
// Both programs are taken from the build tree next to this benchmark; the simulator serves
// every device from one process of its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/fleet_round.h"
#include "bench/process_usage.h"
#include "bench/spawn_program.h"

namespace ostrel::bench {
namespace {

constexpr uint32_t kImageSize = 0x400000;
constexpr uint64_t kBudgetPerDevice = 100 * 1024;
// The connect sequence, and the three requests before the image in an update.
constexpr uint64_t kRequestFrames = 7 + 3;

// The simulator of the whole fleet; its "listening on" lines name every device.
class SimulatedFleet {
 public:
  SimulatedFleet(const std::string& program, size_t devices, const std::string& out_dir) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = Spawn({program, "--listen", "127.0.0.1:0", "--devices", std::to_string(devices), "--out",
                  out_dir},
                 fds[1]);
    close(fds[1]);
    output_ = fdopen(fds[0], "r");
    const std::string marker = "listening on ";
    char line[256];
    while (endpoints_.size() < devices && output_ != nullptr &&
           fgets(line, sizeof line, output_) != nullptr) {
      std::string text(line);
      if (text.rfind(marker, 0) == 0) {
        endpoints_.push_back(
            text.substr(marker.size(), text.find_last_not_of("\r\n") + 1 - marker.size()));
      }
    }
    if (endpoints_.size() != devices) {
      Stop();
      throw std::runtime_error("the simulator did not serve " + std::to_string(devices) +
                               " devices");
    }
  }
  ~SimulatedFleet() { Stop(); }
  SimulatedFleet(const SimulatedFleet&) = delete;
  SimulatedFleet& operator=(const SimulatedFleet&) = delete;

  const std::vector<std::string>& Endpoints() const { return endpoints_; }

 private:
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    if (output_ != nullptr) {
      fclose(output_);
      output_ = nullptr;
    }
  }

  pid_t pid_ = 0;
  FILE* output_ = nullptr;
  std::vector<std::string> endpoints_;
};

int Run(const std::string& simulator_path) {
  const char* asked = std::getenv("OSTREL_BENCH_DEVICES");
  const size_t devices = asked != nullptr ? std::strtoul(asked, nullptr, 10) : 1000;
  support::TempDir dir;
  const FleetJob job = FleetJob::Make(dir, kImageSize);

  // The settings file the run reads, so that none of the current folder's is taken.
  support::WriteFile(dir.File("update.ini"), {});
  SimulatedFleet fleet(simulator_path, devices, dir.File("devices"));
  {
    std::ofstream list(dir.File("devices.txt"));
    for (const auto& endpoint : fleet.Endpoints()) list << endpoint << "\n";
  }
  const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto start = std::chrono::steady_clock::now();
  const pid_t cli =
      Spawn({SiblingProgram("cli", "ostrel-update-cli"), "--devices", dir.File("devices.txt"),
             "--parallel", std::to_string(devices), "--settings", dir.File("update.ini"), "update",
             "--part", "program", "--file", job.image},
            sink);
  close(sink);
  int status = 0;
  rusage usage{};
  wait4(cli, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const uint64_t peak = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  const uint64_t budget = kImageSize + kBudgetPerDevice * devices;
  const uint64_t frames = devices * (job.frames_per_device + kRequestFrames);
  std::printf("%zu devices x %.0f MiB program image, one ostrel-update-cli --parallel %zu\n",
              devices, kImageSize / 1048576.0, devices);
  std::printf("exit status      %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  std::printf("peak RSS         %.1f MB (budget image + 100 KiB a device: %.1f MB)\n",
              static_cast<double>(peak) / 1e6, static_cast<double>(budget) / 1e6);
  std::printf("total            %.1f s\n", seconds);
  std::printf("frames/s         %.0f (%llu frames)\n", static_cast<double>(frames) / seconds,
              static_cast<unsigned long long>(frames));
  std::printf("client CPU       %.1f s user, %.1f s system\n", Seconds(usage.ru_utime),
              Seconds(usage.ru_stime));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && peak <= budget ? 0 : 1;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  return ostrel::bench::BenchMain("cli_fleet_memory_bench", ostrel::bench::Run, argc, argv);
}
