// What this process and its threads use: CPU time, threads, resident memory.
#pragma once

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace ostrel::bench {

inline double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// User and system time of every thread of the process, ended ones included.
inline double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The CPU time of the thread that runs `io`, read on that thread.
inline double LoopThreadCpuSeconds(asio::io_context& io) {
  std::promise<double> read;
  auto result = read.get_future();
  asio::post(io, [&read] { read.set_value(ThreadCpuSeconds()); });
  return result.get();
}

inline size_t ThreadCount() {
  size_t threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++threads;
  }
  return threads;
}

// Time every CPU of the machine has spent busy so far, whoever it was for, from /proc/stat.
inline double MachineBusySeconds() {
  std::ifstream stat("/proc/stat");
  std::string cpu;
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  return static_cast<double>(user + nice + system + irq + softirq + steal) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct ProcessTimes {
  double user = 0;
  double system = 0;
  double Total() const { return user + system; }
};

// This process's, every thread's alike, ended ones included.
inline ProcessTimes OwnTimes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {Seconds(usage.ru_utime), Seconds(usage.ru_stime)};
}

// One line of a status file such as "VmHWM:  1234 kB", in bytes.
inline uint64_t StatusBytes(const std::string& path, const std::string& key) {
  std::ifstream status(path);
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key + ":")) {
      std::istringstream fields(line.substr(key.size() + 1));
      uint64_t kib = 0;
      fields >> kib;
      return kib * 1024;
    }
  }
  throw std::runtime_error("no " + key + " in " + path);
}

inline uint64_t StatusBytes(const std::string& key) {
  return StatusBytes("/proc/self/status", key);
}

}  // namespace ostrel::bench
