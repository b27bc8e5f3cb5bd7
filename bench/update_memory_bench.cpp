// Peak resident memory of a headless 7 MiB program update above the process's idle size. The
// device runs in a child process, so only the program's own buffers count.
//
//   update_memory_bench [path-to-ostrel-devsim]
//
// Without a path the simulator is taken from the build tree next to this program.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

namespace ostrel::bench {
namespace {

// The most a piece image may be, and what the update may hold at its peak: three of those.
constexpr uint64_t kLargestPiece = 0x10F010;
constexpr uint64_t kPeakLimit = 3 * kLargestPiece;
constexpr int kUpdates = 3;
// The kernel's resident counts are kept per CPU and may lag by a few pages.
constexpr uint64_t kCounterSlack = 256 * 1024;

// One line of /proc/self/status such as "VmHWM:  1234 kB", in bytes.
uint64_t StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key + ":")) {
      std::istringstream fields(line.substr(key.size() + 1));
      uint64_t kib = 0;
      fields >> kib;
      return kib * 1024;
    }
  }
  throw std::runtime_error("no " + key + " in /proc/self/status");
}

// Sets the peak back to the present size, so the next peak read is this update's alone.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  if (!clear || StatusBytes("VmHWM") > StatusBytes("VmRSS") + kCounterSlack) {
    throw std::runtime_error("this kernel does not reset VmHWM through /proc/self/clear_refs");
  }
}

std::string DefaultSimulatorPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "sim" /
          "ostrel-devsim")
      .lexically_normal()
      .string();
}

// The simulator as its own process on loopback, stopped like an operator stops it.
class ChildSimulator {
 public:
  ChildSimulator(const std::string& program, const std::string& out_dir) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> args{program, "--listen", "127.0.0.1:0", "--out", out_dir};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    output_ = fdopen(pipe_fds[0], "r");
    if (spawned != 0) {
      pid_ = 0;
      Stop();
      throw std::runtime_error("cannot start " + program);
    }
    port_ = ReadPort();
    if (port_ == 0) {
      Stop();
      throw std::runtime_error("the simulator did not say where it listens");
    }
  }
  ~ChildSimulator() { Stop(); }
  ChildSimulator(const ChildSimulator&) = delete;
  ChildSimulator& operator=(const ChildSimulator&) = delete;

  uint16_t port() const { return port_; }

 private:
  // The simulator says "listening on 127.0.0.1:PORT" once it serves; 0 when it never does.
  uint16_t ReadPort() {
    const std::string marker = "listening on 127.0.0.1:";
    char line[256];
    while (output_ != nullptr && fgets(line, sizeof(line), output_) != nullptr) {
      const std::string text(line);
      if (const size_t at = text.find(marker); at != std::string::npos) {
        return static_cast<uint16_t>(std::strtoul(text.c_str() + at + marker.size(), nullptr, 10));
      }
    }
    return 0;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = 0;
    }
    if (output_ != nullptr) {
      fclose(output_);
      output_ = nullptr;
    }
  }

  pid_t pid_ = 0;
  FILE* output_ = nullptr;
  uint16_t port_ = 0;
};

int Run(const std::string& simulator_path) {
  TempDir dir;
  const std::string firmware = dir.File("image.bin");
  WritePatternFile(firmware, 7 * kMebibyte);
  ChildSimulator simulator(simulator_path, dir.File("device"));
  EngineRig rig(simulator.port(), dir.File("update.ini"));
  if (!rig.Connect(kPartProgram, firmware)) {
    std::cerr << "connect ended with status " << rig.last_status() << "\n";
    return 1;
  }
  std::printf("7 MiB program update in 6 pieces, simulator in process %s\n",
              simulator_path.c_str());
  // Idle: connected and identified, nothing sent yet. Each update's peak is taken against it,
  // since the allocator may keep a finished update's buffers for the next one.
  const uint64_t idle = StatusBytes("VmRSS");
  std::printf("%-8s %14s %14s %14s %14s %14s\n", "update", "idle bytes", "peak bytes",
              "delta bytes", "limit bytes", "after bytes");
  uint64_t worst = 0;
  for (int i = 1; i <= kUpdates; ++i) {
    ResetPeak();
    if (!rig.Update()) {
      std::cerr << "update ended with status " << rig.last_status() << "\n";
      return 1;
    }
    const uint64_t peak = StatusBytes("VmHWM");
    const uint64_t delta = peak > idle ? peak - idle : 0;
    worst = std::max(worst, delta);
    std::printf("%-8d %14llu %14llu %14llu %14llu %14llu\n", i,
                static_cast<unsigned long long>(idle), static_cast<unsigned long long>(peak),
                static_cast<unsigned long long>(delta), static_cast<unsigned long long>(kPeakLimit),
                static_cast<unsigned long long>(StatusBytes("VmRSS")));
  }
  std::printf("largest delta %llu bytes = %.2f x 0x10F010; limit 3 x 0x10F010: %s\n",
              static_cast<unsigned long long>(worst),
              static_cast<double>(worst) / static_cast<double>(kLargestPiece),
              worst <= kPeakLimit ? "met" : "MISSED");
  return worst <= kPeakLimit ? 0 : 1;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  try {
    return ostrel::bench::Run(argc > 1 ? argv[1] : ostrel::bench::DefaultSimulatorPath());
  } catch (const std::exception& error) {
    std::cerr << "update_memory_bench: " << error.what() << "\n";
    return 1;
  }
}
