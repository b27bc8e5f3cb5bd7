// Ten thousand devices updated by one ostrel-update-cli --parallel 10000, a 1 MiB program image
// each: how long identifying and updating all take, the peak memory of the command line and
// of each simulator, and how evenly the loop serves the devices, each figure beside its target.
//
//   ten_thousand_bench [devices] [path-to-ostrel-devsim]       (devices default 10000)
//
// The devices are split between two simulator processes, one on 127.0.0.1 and one on
// 127.0.0.2, as one process may not hold the open files of ten thousand (a listening socket
// and a connection each). The simulators check every image and store none: ten thousand
// images written to disk at once would time the disk, not the program. The command line reads its
// devices from a list and writes --json, which this program reads as it comes to time each phase.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/child_simulator.h"
#include "bench/process_usage.h"
#include "sim/image_maker.h"
#include "tests/support/temp_dir.h"

namespace ostrel::bench {
namespace {

constexpr uint64_t kImageSize = ImageRecipe{}.size;
constexpr uint64_t kBytesPerDevice = 16 * 1024;
constexpr double kSpreadTarget = 2.0;
const char* const kAddresses[] = {"127.0.0.1", "127.0.0.2"};

// What the command line's --json stream said, timed as it came.
struct RunFigures {
  double identified_s = 0;  // when the last device was identified
  double updated_s = 0;     // when the summary came
  size_t identified = 0;
  size_t ok = 0;
  std::vector<double> device_seconds;  // of every device's result
  // Ended by a reply or connect time-out: a device the loop served too late shows here.
  std::vector<std::string> timed_out;
  std::vector<std::string> failed;
};

bool IsTimeOut(const nlohmann::json& result) {
  static const std::set<std::string> kTimeOuts{"timed out", "no answer", "stalled"};
  return result["reason"].is_string() && kTimeOuts.contains(result["reason"].get<std::string>());
}

RunFigures ReadStream(std::FILE* stream, std::chrono::steady_clock::time_point start,
                      size_t devices) {
  RunFigures figures;
  const auto now = [start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<char> line(1 << 20);
  while (std::fgets(line.data(), static_cast<int>(line.size()), stream) != nullptr) {
    const std::string_view text(line.data());
    // Most lines are progress, which nothing here needs.
    if (text.starts_with(R"({"event":"progress")")) continue;
    const auto event = nlohmann::json::parse(text, nullptr, false);
    if (event.is_discarded() || !event.contains("event")) continue;
    const std::string kind = event["event"].get<std::string>();
    if (kind == "identified" && ++figures.identified == devices) {
      figures.identified_s = now();
    } else if (kind == "result") {
      figures.device_seconds.push_back(event["seconds"].get<double>());
      const std::string device = event["device"].get<std::string>();
      if (event["ok"].get<bool>()) {
        ++figures.ok;
      } else if (IsTimeOut(event)) {
        figures.timed_out.push_back(device);
      } else {
        figures.failed.push_back(device + " " + event["text"].get<std::string>());
      }
    } else if (kind == "summary") {
      figures.updated_s = now();
    }
  }
  return figures;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
}

// The command line's own resident memory, its libraries' pages included, with no device.
uint64_t ProgramAloneBytes() {
  const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t alone = Spawn({SiblingProgram("cli", "ostrel-update-cli"), "--help"}, sink);
  close(sink);
  int status = 0;
  rusage usage{};
  wait4(alone, &status, 0, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// The first few, so that a run where every device failed stays readable.
void PrintSome(const char* what, const std::vector<std::string>& devices) {
  constexpr size_t kShown = 20;
  for (size_t i = 0; i < std::min(kShown, devices.size()); ++i) {
    std::printf("  %s: %s\n", what, devices[i].c_str());
  }
  if (devices.size() > kShown) std::printf("  … and %zu more\n", devices.size() - kShown);
}

int Run(size_t devices, const std::string& simulator_path) {
  support::TempDir dir;
  const std::string image = dir.File("program.bin");
  const MadeImage made = MakeFirmwareImage(ImageRecipe{});
  if (!made.error.empty()) throw std::runtime_error(made.error);
  support::WriteFile(image, made.bytes);
  support::WriteFile(dir.File("update.ini"), {});

  std::vector<std::unique_ptr<ChildSimulator>> simulators;
  for (size_t i = 0; i < std::size(kAddresses); ++i) {
    const size_t share = devices / std::size(kAddresses) + (i < devices % std::size(kAddresses));
    if (share == 0) continue;
    simulators.push_back(std::make_unique<ChildSimulator>(
        simulator_path, "", share, std::vector<std::string>{"--no-store"}, kAddresses[i]));
  }
  {
    std::ofstream list(dir.File("devices.txt"));
    for (const auto& simulator : simulators) {
      for (const uint16_t port : simulator->ports()) {
        list << simulator->address() << ":" << port << "\n";
      }
    }
  }

  const uint64_t alone = ProgramAloneBytes();
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const auto start = std::chrono::steady_clock::now();
  const pid_t cli =
      Spawn({SiblingProgram("cli", "ostrel-update-cli"), "--json", "--devices",
             dir.File("devices.txt"), "--parallel", std::to_string(devices), "--settings",
             dir.File("update.ini"), "update", "--part", "program", "--file", image},
            pipe_fds[1]);
  close(pipe_fds[1]);
  std::FILE* stream = fdopen(pipe_fds[0], "r");
  const RunFigures figures = ReadStream(stream, start, devices);
  std::fclose(stream);
  int status = 0;
  rusage usage{};
  wait4(cli, &status, 0, &usage);

  const uint64_t peak = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  const uint64_t budget = kImageSize + kBytesPerDevice * devices;
  const double median = Percentile(figures.device_seconds, 0.5);
  const double slowest = Percentile(figures.device_seconds, 1.0);
  const double spread = median > 0 ? slowest / median : 0;
  const bool all_ok = figures.ok == devices;

  std::printf(
      "%zu devices x 1 MiB program image, one ostrel-update-cli --parallel %zu, "
      "%zu simulator processes\n",
      devices, devices, simulators.size());
  std::printf("exit status            %d (%zu completed, %zu timed out, %zu failed otherwise)\n",
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, figures.ok, figures.timed_out.size(),
              figures.failed.size());
  std::printf("identify all           %.1f s\n", figures.identified_s);
  std::printf("update all             %.1f s\n", figures.updated_s);
  std::printf("command line peak      %.1f MiB  (target <= image + 16 KiB a device: %.1f MiB) %s\n",
              static_cast<double>(peak) / 1048576.0, static_cast<double>(budget) / 1048576.0,
              Verdict(peak <= budget));
  std::printf("                       (the program alone, with no device: %.1f MiB)\n",
              static_cast<double>(alone) / 1048576.0);
  std::printf("command line CPU       %.1f s user, %.1f s system\n", Seconds(usage.ru_utime),
              Seconds(usage.ru_stime));
  for (size_t i = 0; i < simulators.size(); ++i) {
    std::printf("simulator %s peak %.1f MiB, CPU %.1f s\n", simulators[i]->address().c_str(),
                static_cast<double>(simulators[i]->PeakResidentBytes()) / 1048576.0,
                simulators[i]->Times().Total());
  }
  std::printf("per device             median %.1f s, 90%% %.1f s, slowest %.1f s\n", median,
              Percentile(figures.device_seconds, 0.9), slowest);
  std::printf("slowest / median       %.2f  (target <= %.1f) %s\n", spread, kSpreadTarget,
              Verdict(spread <= kSpreadTarget));
  std::printf("timed-out devices      %zu  (target 0) %s\n", figures.timed_out.size(),
              Verdict(figures.timed_out.empty()));
  PrintSome("timed out", figures.timed_out);
  PrintSome("failed", figures.failed);
  const bool met =
      all_ok && peak <= budget && spread <= kSpreadTarget && WIFEXITED(status) && status == 0;
  return met ? 0 : 1;
}

}  // namespace
}  // namespace ostrel::bench

int main(int argc, char** argv) {
  try {
    const size_t devices = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    if (devices == 0) throw std::invalid_argument("the number of devices must be at least 1");
    return ostrel::bench::Run(devices, argc > 2 ? argv[2] : ostrel::bench::DefaultSimulatorPath());
  } catch (const std::exception& error) {
    std::cerr << "ten_thousand_bench: " << error.what() << "\n";
    return 1;
  }
}
