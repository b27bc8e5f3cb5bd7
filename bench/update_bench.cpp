// Whole updates through the engine against the simulator on loopback, each set against a bare
// loopback ping-pong of as many frames in the same run, interleaved: the ratio says what the
// program's and the simulator's own work add to the time the wire rhythm itself takes.
//
//   update_bench [path-to-ostrel-devsim]
//
// Every case runs twice: with the simulator in this process, and in a child process, where
// this process's CPU time, threads and allocations are the client's alone. Then the largest case
// runs as an operator runs it, a whole ostrel-update-cli process against the simulator in a child,
// set against a ping-pong whose client and server both block.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/child_simulator.h"
#include "bench/engine_client.h"
#include "bench/loopback_ping_pong.h"
#include "bench/process_usage.h"
#include "bench/spawn_program.h"
#include "link/io_thread.h"

// Every allocation of this process, counted on the thread that makes it, so that the I/O
// thread's own are told apart from the benchmark's.
namespace {
thread_local uint64_t t_allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++t_allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Out of line: inlined, g++ would take the free() for a mismatch with a new-expression.
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace ostrel::bench {
namespace {

constexpr int kPairs = 5;
constexpr double kRatioTarget = 1.3;
// The I/O loop's CPU per frame against the bare blocking client's.
constexpr double kClientCpuTarget = 1.1;
// A whole command-line run against the bare ping-pong of as many frames.
constexpr double kCommandLineTarget = 1.2;
// What an operator's update sends beyond the image's frames: the connect sequence that
// identifies the device first.
constexpr uint64_t kConnectFrames = 7;

struct Case {
  const char* name;
  FirmwarePart part;
  uint32_t size;
};

// One update and the ping-pong that followed it.
struct Pair {
  double update_seconds = 0.0;
  double bare_seconds = 0.0;
  uint64_t frames = 0;
  double loop_cpu = 0.0;     // the I/O thread's
  double process_cpu = 0.0;  // the whole process's, simulator included when it runs here
  double device_cpu = 0.0;   // the child simulator's; 0 in process
  double bare_client_cpu = 0.0;
  size_t peak_threads = 0;
  uint64_t loop_allocations = 0;  // the I/O thread's, the simulator's too when it runs there
};

uint64_t LoopThreadAllocations(asio::io_context& io) {
  std::promise<uint64_t> read;
  auto result = read.get_future();
  asio::post(io, [&read] { read.set_value(t_allocations); });
  return result.get();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What the update loop needs of either arrangement.
struct Target {
  RecordingEvents& events;
  IoThread& io;
  std::function<void()> start_update;
  const ChildSimulator* child = nullptr;
};

std::optional<Pair> MeasurePair(Target& target, LoopbackPingPong& pingpong) {
  Pair pair;
  const uint64_t frames_before = target.events.FramesSent();
  const double loop_before = LoopThreadCpuSeconds(target.io.Context());
  const uint64_t allocations_before = LoopThreadAllocations(target.io.Context());
  const double process_before = ProcessCpuSeconds();
  const double device_before = target.child ? target.child->CpuSeconds() : 0.0;
  const auto start = std::chrono::steady_clock::now();
  const OperationResult result =
      RunOperation(target.events, target.start_update, Code(Status::kUpdated));
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!result.done) {
    std::cerr << "update ended with status " << result.last_status << "\n";
    return std::nullopt;
  }
  pair.update_seconds = elapsed.count();
  pair.process_cpu = ProcessCpuSeconds() - process_before;
  pair.loop_cpu = LoopThreadCpuSeconds(target.io.Context()) - loop_before;
  pair.loop_allocations = LoopThreadAllocations(target.io.Context()) - allocations_before;
  pair.device_cpu = target.child ? target.child->CpuSeconds() - device_before : 0.0;
  pair.frames = target.events.FramesSent() - frames_before;
  pair.peak_threads = result.peak_threads;
  const PingPongRun bare = pingpong.Run(pair.frames);
  pair.bare_seconds = bare.elapsed.count();
  pair.bare_client_cpu = bare.client_cpu_seconds;
  return pair;
}

void PrintHeader() {
  std::printf("%-22s %-8s %6s %9s %9s %6s %8s %9s %9s %9s %9s %7s %7s %8s\n", "case", "device",
              "frames", "update_ms", "bare_ms", "ratio", "frames/s", "loop_us/f", "proc_us/f",
              "dev_us/f", "bare_us/f", "cpu_rat", "threads", "allocs/f");
}

// Five interleaved pairs; the medians of each figure, the ratios as the medians of the pairs'.
// The frames of one update, none when it failed.
std::optional<uint64_t> RunCase(const Case& c, const char* where, Target& target) {
  LoopbackPingPong pingpong;
  std::vector<Pair> pairs;
  for (int i = 0; i < kPairs; ++i) {
    auto pair = MeasurePair(target, pingpong);
    if (!pair) return std::nullopt;
    pairs.push_back(*pair);
  }
  const auto median = [&](auto figure) {
    std::vector<double> values;
    for (const Pair& p : pairs) values.push_back(figure(p));
    return Median(values);
  };
  const double frames = static_cast<double>(pairs.front().frames);
  const auto per_frame = [&](double seconds) { return seconds * 1e6 / frames; };
  size_t threads = 0;
  for (const Pair& p : pairs) threads = std::max(threads, p.peak_threads);
  std::printf(
      "%-22s %-8s %6.0f %9.1f %9.1f %6.2f %8.0f %9.1f %9.1f %9.1f %9.1f %7.2f %7zu %8.3f\n", c.name,
      where, frames, median([](const Pair& p) { return p.update_seconds; }) * 1e3,
      median([](const Pair& p) { return p.bare_seconds; }) * 1e3,
      median([](const Pair& p) { return p.update_seconds / p.bare_seconds; }),
      frames / median([](const Pair& p) { return p.update_seconds; }),
      per_frame(median([](const Pair& p) { return p.loop_cpu; })),
      per_frame(median([](const Pair& p) { return p.process_cpu; })),
      per_frame(median([](const Pair& p) { return p.device_cpu; })),
      per_frame(median([](const Pair& p) { return p.bare_client_cpu; })),
      median([](const Pair& p) { return p.loop_cpu / p.bare_client_cpu; }), threads,
      per_frame(median([](const Pair& p) { return static_cast<double>(p.loop_allocations); })) /
          1e6);
  return pairs.front().frames;
}

bool InProcess(const Case& c) {
  support::EngineHarness harness(SimOptions{}, std::chrono::seconds(10), false);
  if (!harness.Started()) {
    std::cerr << "simulator: " << harness.StartError() << "\n";
    return false;
  }
  const std::string image = harness.Image("image.bin", c.size);
  const auto connected = RunOperation(
      harness.events(), [&] { harness.engine().Connect(harness.Connect(c.part)); },
      Code(Status::kConnected));
  if (!connected.done) {
    std::cerr << "connect ended with status " << connected.last_status << "\n";
    return false;
  }
  const EngineJob job = harness.Update(c.part, image);
  Target target{harness.events(), harness.io(), [&] { harness.engine().Update(job); }};
  const bool measured = RunCase(c, "in-proc", target).has_value();
  if (measured && !harness.sim().Violations().empty()) {
    std::cerr << "the simulator saw protocol violations\n";
    return false;
  }
  return measured;
}

std::optional<uint64_t> OutOfProcess(const Case& c, const std::string& simulator_path) {
  support::TempDir dir;
  const std::string image = dir.File("image.bin");
  support::WriteFile(image, support::PatternImage(c.size));
  ChildSimulator simulator(simulator_path, dir.File("device"));
  EngineClient client(simulator.port());
  const auto connected = client.Connect(c.part);
  if (!connected.done) {
    std::cerr << "connect ended with status " << connected.last_status << "\n";
    return std::nullopt;
  }
  const EngineJob job =
      support::UpdateJob(client.port(), c.part, image, client.events().Device().name);
  Target target{client.events(), client.io(), [&] { client.engine().Update(job); }, &simulator};
  return RunCase(c, "child", target);
}

// One whole command-line run: its wall time and the CPU time of all its threads.
struct CommandLineRun {
  double seconds = 0.0;
  double cpu_seconds = 0.0;
};

std::optional<CommandLineRun> RunCommandLine(const ChildSimulator& simulator,
                                             const std::string& image) {
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto start = std::chrono::steady_clock::now();
  const pid_t cli =
      Spawn({SiblingProgram("cli", "ostrel-update-cli"), "--address", "127.0.0.1", "--port",
             std::to_string(simulator.port()), "update", "--part", "program", "--file", image},
            quiet);
  int status = 0;
  rusage usage{};
  wait4(cli, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  close(quiet);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "ostrel-update-cli ended with status " << status << "\n";
    return std::nullopt;
  }
  return CommandLineRun{elapsed.count(), Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

// The operator's run of the largest case, pair by pair against a ping-pong of the image's
// frames and the connect sequence's.
bool CommandLine(const Case& c, uint64_t image_frames, const std::string& simulator_path) {
  support::TempDir dir;
  const std::string image = dir.File("image.bin");
  support::WriteFile(image, support::PatternImage(c.size));
  ChildSimulator simulator(simulator_path, dir.File("device"));
  LoopbackPingPong pingpong;
  const uint64_t frames = image_frames + kConnectFrames;
  std::vector<double> ratios, cli_ms, bare_ms, cli_cpu, bare_cpu;
  for (int i = 0; i < kPairs; ++i) {
    const auto run = RunCommandLine(simulator, image);
    if (!run) return false;
    const PingPongRun bare = pingpong.Run(frames);
    ratios.push_back(run->seconds / bare.elapsed.count());
    cli_ms.push_back(run->seconds * 1e3);
    bare_ms.push_back(bare.elapsed.count() * 1e3);
    cli_cpu.push_back(run->cpu_seconds * 1e6 / static_cast<double>(frames));
    bare_cpu.push_back((bare.client_cpu_seconds + bare.server_cpu_seconds) * 1e6 /
                       static_cast<double>(frames));
  }
  std::printf(
      "\nwhole ostrel-update-cli run, %s, simulator in a child; bare = ping-pong, client and "
      "server both blocking\n%-8s %9s %9s %6s %9s %12s\n%8llu %9.1f %9.1f %6.2f %9.1f %12.1f\n",
      c.name, "frames", "cli_ms", "bare_ms", "ratio", "cli_us/f", "bare_both_us/f",
      static_cast<unsigned long long>(frames), Median(cli_ms), Median(bare_ms), Median(ratios),
      Median(cli_cpu), Median(bare_cpu));
  return true;
}

int Run(const std::string& simulator_path) {
  const Case cases[] = {{"boot_1MiB_whole", FirmwarePart::kBoot, kMebibyte},
                        {"program_4MiB_3_pieces", FirmwarePart::kProgram, 4 * kMebibyte},
                        {"program_7MiB_6_pieces", FirmwarePart::kProgram, 7 * kMebibyte}};
  std::printf(
      "median of %d interleaved pairs; per-frame CPU in us: loop = I/O thread, proc = "
      "this process, dev = child simulator, bare = ping-pong client\n",
      kPairs);
  PrintHeader();
  std::optional<uint64_t> frames;
  for (const Case& c : cases) {
    if (!InProcess(c) || !(frames = OutOfProcess(c, simulator_path))) return 1;
  }
  std::printf(
      "target: ratio at most %.1f for program_7MiB_6_pieces; cpu_rat (loop against bare client, "
      "simulator in a child) at most %.1f; at most 2 threads with the simulator in a child "
      "process\n",
      kRatioTarget, kClientCpuTarget);
  // The last case is the largest; `frames` are its image's.
  if (!CommandLine(cases[std::size(cases) - 1], *frames, simulator_path)) return 1;
  std::printf("target: ratio at most %.1f\n", kCommandLineTarget);
  return 0;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  return ostrel::bench::BenchMain("update_bench", ostrel::bench::Run, argc, argv);
}
