// The simulator as its own process on loopback, so that this process's figures are the
// program's alone; stopped the way an operator stops it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace ostrel::bench {

// ostrel-devsim of the build tree this benchmark belongs to.
inline std::string DefaultSimulatorPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "sim" /
          "ostrel-devsim")
      .lexically_normal()
      .string();
}

class ChildSimulator {
 public:
  ChildSimulator(const std::string& program, const std::string& out_dir) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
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

}  // namespace ostrel::bench
