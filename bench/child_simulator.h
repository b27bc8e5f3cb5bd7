// The simulator as its own process on loopback, so that this process's figures are the
// program's alone; stopped the way an operator stops it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/process_usage.h"
#include "bench/spawn_program.h"

namespace ostrel::bench {

// ostrel-devsim of the build tree this benchmark belongs to.
inline std::string DefaultSimulatorPath() { return SiblingProgram("sim", "ostrel-devsim"); }

class ChildSimulator {
 public:
  // `devices` devices in the one process on `address`, each on a port the system chooses,
  // storing into `out_dir` (empty: a temporary folder, or none with --no-store); `extra`
  // options after the simulator's own.
  ChildSimulator(const std::string& program, const std::string& out_dir, size_t devices = 1,
                 const std::vector<std::string>& extra = {},
                 const std::string& address = "127.0.0.1")
      : address_(address) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> args{program, "--listen", address + ":0", "--devices",
                                  std::to_string(devices)};
    if (!out_dir.empty()) args.insert(args.end(), {"--out", out_dir});
    args.insert(args.end(), extra.begin(), extra.end());
    try {
      pid_ = Spawn(std::move(args), pipe_fds[1]);
    } catch (...) {
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      throw;
    }
    close(pipe_fds[1]);
    output_ = fdopen(pipe_fds[0], "r");
    ReadPorts(devices);
    if (ports_.size() != devices) {
      Stop();
      throw std::runtime_error("the simulator did not say where its devices listen");
    }
  }
  ~ChildSimulator() { Stop(); }
  ChildSimulator(const ChildSimulator&) = delete;
  ChildSimulator& operator=(const ChildSimulator&) = delete;

  uint16_t port() const { return ports_.front(); }
  const std::string& address() const { return address_; }
  const std::vector<uint16_t>& ports() const { return ports_; }

  // Time on a CPU of all the simulator's threads so far, from the scheduler's nanosecond
  // counts.
  double CpuSeconds() const {
    uint64_t nanoseconds = 0;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      std::ifstream schedstat(task.path() / "schedstat");
      uint64_t on_cpu = 0;
      schedstat >> on_cpu;
      nanoseconds += on_cpu;
    }
    return static_cast<double>(nanoseconds) * 1e-9;
  }

  // User and system time of the whole process so far, from its stat line.
  ProcessTimes Times() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    ProcessTimes times;
    for (int index = 3; fields >> field && index <= 15; ++index) {
      if (index == 14) times.user = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
      if (index == 15) times.system = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return times;
  }

  size_t Threads() const {
    size_t threads = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task")) {
      ++threads;
    }
    return threads;
  }

  // The most memory the process has held resident.
  uint64_t PeakResidentBytes() const {
    return StatusBytes("/proc/" + std::to_string(pid_) + "/status", "VmHWM");
  }

 private:
  // The simulator says "listening on ADDR:PORT" for each device once all serve.
  void ReadPorts(size_t devices) {
    const std::string marker = "listening on " + address_ + ":";
    char line[256];
    while (ports_.size() < devices && output_ != nullptr &&
           fgets(line, sizeof(line), output_) != nullptr) {
      const std::string text(line);
      if (const size_t at = text.find(marker); at != std::string::npos) {
        ports_.push_back(
            static_cast<uint16_t>(std::strtoul(text.c_str() + at + marker.size(), nullptr, 10)));
      }
    }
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

  std::string address_;
  pid_t pid_ = 0;
  FILE* output_ = nullptr;
  std::vector<uint16_t> ports_;
};

}  // namespace ostrel::bench
