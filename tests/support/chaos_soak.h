// Many fleet updates against chaotic simulated devices, each result checked against what the
// device stored, then every failed device taken up again with chaos off. Shared by the soak
// test and the soak benchmark.
//
// Each round restarts the devices on their ports with chaos seeded by the soak's seed plus the
// round, so that a problem names the seed, device and connection that replay it.
#pragma once

#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/device_result.h"
#include "fleet/fleet_settings.h"
#include "fleet/image_inspection.h"
#include "fleet/rerun.h"
#include "protocol/transfer_plan.h"
#include "sim/chaos_faults.h"
#include "sim/firmware_store.h"
#include "sim/image_maker.h"
#include "sim/sim_fleet.h"
#include "tests/support/engine_harness.h"
#include "tests/support/fleet_run.h"
#include "tests/support/temp_dir.h"

namespace ostrel::support {

struct ChaosSoakFigures;

struct ChaosSoakSettings {
  size_t devices = 16;
  size_t rounds = 8;  // each updates every device once
  uint64_t seed = 1;
  double rate = kDefaultChaosRate;
  int parallel = 16;
  // The command line's --timeout-ms: a silent device costs one of these.
  std::chrono::milliseconds reply_timeout{1000};
  // Every this-many-th round writes a 3 MiB program image in two pieces; the others a whole
  // 1 MiB boot image.
  size_t pieces_every = 4;
  // Called after each round with the figures so far, for a long run to show it goes on.
  std::function<void(size_t round, const ChaosSoakFigures&)> after_round;
};

struct ChaosSoakFigures {
  size_t runs = 0;
  size_t successes = 0;
  size_t failures = 0;
  std::map<std::string, size_t> failures_by_reason;  // "status text (connection failure)"
  size_t wrong_successes = 0;       // completed, and the device does not hold the file's image
  size_t unexplained_failures = 0;  // failed without a status number or without a reason
  size_t unexpected_skips = 0;      // skipped, or without a result
  size_t over_time = 0;  // ran past the round's clean allowance plus a time-out per fault met
  size_t reruns = 0;
  size_t not_brought_back = 0;
  double longest_run = 0;  // seconds, of any device in any round
  // Seconds a device without a fault may take: three times the longest clean update of the
  // warm-up or of the round, whichever is longer, and two seconds more; the largest of all rounds.
  double clean_allowance = 0;
  // Resident once freed memory went back to the system: after the warm-up and after the last
  // round. The peak: after the first round (every device's buffers at once) and at the end.
  long resident_before_kib = 0;
  long resident_after_kib = 0;
  long peak_after_first_round_kib = 0;
  long peak_kib = 0;
  double seconds = 0;
  std::vector<std::string> problems;  // the first few, each with how to replay it
  std::string error;                  // the soak could not be set up, or a round never ended
};

namespace chaos_soak {

// The devices' own loopback address. Every round restarts them on the ports they were first
// given, and every connection over loopback starts from a port of 127.0.0.1: there, any
// connection the machine made between two rounds could hold a device's port.
inline constexpr uint32_t kDeviceAddress = 0x7F00FA01;
inline const std::string kDeviceAddressText = "127.0.250.1";
inline constexpr size_t kProblemsKept = 20;
inline const std::string kModel = "Vexo32-K";

inline long StatusKiB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  }
  return -1;
}

// What the process holds once the allocator has given back what it keeps free: the memory a
// leak would grow, without the free pages a round's large buffers leave behind.
inline long LiveResidentKiB() {
  malloc_trim(0);
  return StatusKiB("VmRSS:");
}

// One round's file: its version names the round, and the first bytes of every piece differ
// from every other round's, so that no file a device kept from an earlier round passes.
struct RoundFile {
  uint8_t part = kPartBoot;
  std::string path;
  std::vector<uint8_t> bytes;
  TransferPlan plan;
  std::shared_ptr<const FirmwareImage> image;
};

inline std::optional<RoundFile> MakeRoundFile(const TempDir& dir, size_t round, bool pieces) {
  ImageRecipe recipe;
  recipe.part = pieces ? kPartProgram : kPartBoot;
  recipe.size = pieces ? 0x300000 : 0x100000;
  recipe.product = kModel;
  std::string minor = std::to_string(round % 1000);
  minor.insert(0, 3 - minor.size(), '0');
  recipe.version = "V" + std::to_string(3 + round / 1000 % 6) + "." + minor;
  RoundFile file;
  file.part = recipe.part;
  file.bytes = MakeFirmwareImage(recipe).bytes;
  auto plan = PlanTransfer(file.bytes, file.part, kModel);
  if (file.bytes.empty() || !plan) return std::nullopt;
  for (const PlannedWrite& write : plan->writes) {
    for (size_t i = 0; i < sizeof(round); ++i) {
      file.bytes[write.offset + i] = static_cast<uint8_t>(round >> (8 * i));
    }
  }
  // Planned again: the sums of the pieces changed with their bytes.
  plan = PlanTransfer(file.bytes, file.part, kModel);
  file.path = dir.File("round" + std::to_string(round) + ".bin");
  WriteFile(file.path, file.bytes);
  const InspectReport report = InspectFirmware(file.path, file.part);
  if (!plan || !report.accepted) return std::nullopt;
  file.plan = *plan;
  file.image = report.image;
  return file;
}

// Empty when the device's folder holds exactly the file's image, piece by piece; else what
// differs.
inline std::string StoredDifference(const std::string& folder, const RoundFile& file) {
  for (const PlannedWrite& write : file.plan.writes) {
    const std::string name = StoredFileName(write.command).file_name;
    const std::vector<uint8_t> stored = ReadFile(folder + "/" + name);
    const auto begin = file.bytes.begin() + write.offset;
    if (stored.size() != write.length || !std::equal(stored.begin(), stored.end(), begin)) {
      return name + " holds " + std::to_string(stored.size()) + " bytes, not the file's " +
             std::to_string(write.length);
    }
  }
  return {};
}

inline std::string ReasonOf(const DeviceResult& result) {
  std::string reason = std::to_string(OutcomeNumber(result.status)) + " " + result.text;
  if (result.reason != ConnectionFailure::kNone) {
    reason += std::string(" (") + ConnectionFailureName(result.reason) + ")";
  }
  return reason;
}

class Soak {
 public:
  Soak(const ChaosSoakSettings& settings, const TempDir& dir) : settings_(settings), dir_(dir) {}

  ChaosSoakFigures Run() {
    const auto start = std::chrono::steady_clock::now();
    if (Prepare()) {
      figures_.resident_before_kib = LiveResidentKiB();
      for (size_t round = 1; round <= settings_.rounds && figures_.error.empty(); ++round) {
        RunRound(round);
        if (round == 1) figures_.peak_after_first_round_kib = StatusKiB("VmHWM:");
        figures_.seconds = Since(start);
        if (settings_.after_round) settings_.after_round(round, figures_);
      }
      figures_.resident_after_kib = LiveResidentKiB();
      figures_.peak_kib = StatusKiB("VmHWM:");
    }
    figures_.seconds = Since(start);
    return figures_;
  }

 private:
  static double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  SimOptions DeviceOptions(size_t index, std::optional<uint64_t> chaos_seed) const {
    SimOptions options;
    options.listen_address = kDeviceAddressText;
    options.port = ports_.empty() ? 0 : ports_[index];
    options.out_dir = dir_.File("devices");
    options.per_device_paths = true;
    // Whatever they are sent, they answer the version they started with: every round's
    // file goes forward from it.
    options.keep_versions = true;
    if (chaos_seed) {
      options.chaos =
          ChaosSettings{*chaos_seed, settings_.rate, static_cast<uint32_t>(index), false};
    }
    return options;
  }

  bool StartDevices(SimFleet& fleet, std::optional<uint64_t> chaos_seed) {
    std::vector<SimOptions> devices;
    for (size_t i = 0; i < settings_.devices; ++i) devices.push_back(DeviceOptions(i, chaos_seed));
    if (!fleet.Start(std::move(devices))) {
      figures_.error = "the devices did not start: " + fleet.StartError();
      return false;
    }
    return true;
  }

  FleetSettings Settings(const RoundFile& file) const {
    FleetSettings settings;
    settings.mode = RunMode::kUpdate;
    settings.engine = TestEngineOptions(settings_.reply_timeout);
    settings.parallel = settings_.parallel;
    settings.part = file.part;
    settings.image = file.image;
    return settings;
  }

  // A guard against a hang of the whole round, far beyond any device's own bound.
  std::chrono::milliseconds RoundGuard(size_t devices) const {
    const auto waves = static_cast<int64_t>(devices / static_cast<size_t>(settings_.parallel) + 1);
    const auto per_device = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::duration<double>(Allowance(clean_longest_))) +
                            4 * settings_.reply_timeout;
    return waves * per_device * 4 + std::chrono::seconds(60);
  }

  std::optional<std::vector<DeviceResult>> Update(const RoundFile& file,
                                                  std::vector<DeviceTarget> targets) {
    SilentOutput output;
    const size_t count = targets.size();
    auto results = RunFleet(Settings(file), std::move(targets), output, RoundGuard(count));
    if (!results)
      figures_.error =
          "a round did not end within " + std::to_string(RoundGuard(count).count()) + " ms";
    return results;
  }

  // Learns the ports, and how long a clean update takes at this parallelism.
  bool Prepare() {
    SimFleet fleet;
    if (!StartDevices(fleet, std::nullopt)) return false;
    for (size_t i = 0; i < fleet.Size(); ++i) {
      ports_.push_back(fleet.Device(i).Port());
      folders_.push_back(fleet.Device(i).OutputDir());
      targets_.push_back({kDeviceAddress, ports_.back(), {}});
    }
    const auto file = MakeRoundFile(dir_, 0, false);
    if (!file) {
      figures_.error = "the image maker's file was not accepted";
      return false;
    }
    clean_longest_ = 3600;  // only the warm-up's own guard
    const auto results = Update(*file, targets_);
    if (!results) return false;
    double longest = 0;
    for (const DeviceResult& result : *results) {
      if (result.outcome != DeviceOutcome::kCompleted) {
        figures_.error = "a clean update failed: " + result.device + " " + ReasonOf(result);
        return false;
      }
      longest = std::max(longest, result.seconds);
    }
    clean_longest_ = longest;
    return true;
  }

  // Room for a machine busier than when the clean time was taken.
  static double Allowance(double clean_longest) { return 3 * clean_longest + 2; }

  void Problem(std::string text) {
    if (figures_.problems.size() < kProblemsKept) figures_.problems.push_back(std::move(text));
  }

  // The faults device `index` met on its connections this round, as the log would say them.
  std::string FaultsMet(size_t index, uint64_t chaos_seed, uint32_t connections,
                        size_t& faulty) const {
    std::string text;
    faulty = 0;
    for (uint32_t connection = 1; connection <= connections; ++connection) {
      const ChaosFault fault =
          DrawChaosFault(chaos_seed, static_cast<uint32_t>(index), connection, settings_.rate);
      if (fault.kind == ChaosKind::kNone) continue;
      ++faulty;
      text += " [connection " + std::to_string(connection) + ": " + ChaosFaultText(fault) + "]";
    }
    return text;
  }

  void Check(size_t round, uint64_t chaos_seed, const RoundFile& file, const DeviceResult& result,
             size_t index, size_t faulty, const std::string& met, double allowance) {
    ++figures_.runs;
    const std::string where = "round " + std::to_string(round) + " (chaos seed " +
                              std::to_string(chaos_seed) + ") device " + std::to_string(index) +
                              " " + result.device + ":";
    figures_.longest_run = std::max(figures_.longest_run, result.seconds);
    const double bound =
        allowance + static_cast<double>(faulty) *
                        std::chrono::duration<double>(settings_.reply_timeout).count();
    if (result.seconds > bound) {
      ++figures_.over_time;
      Problem(where + " took " + std::to_string(result.seconds) + " s, bound " +
              std::to_string(bound) + " s" + met);
    }
    switch (result.outcome) {
      case DeviceOutcome::kCompleted:
        ++figures_.successes;
        if (const std::string difference = StoredDifference(folders_[index], file);
            !difference.empty()) {
          ++figures_.wrong_successes;
          Problem(where + " reported success, but " + difference + met);
        }
        break;
      case DeviceOutcome::kFailed:
        ++figures_.failures;
        ++figures_.failures_by_reason[ReasonOf(result)];
        // The reason is the status's text, or for a status without one (a Value 2 request
        // that went unanswered) what became of the connection.
        if (result.status == ResultStatus() ||
            (result.text.empty() && result.reason == ConnectionFailure::kNone)) {
          ++figures_.unexplained_failures;
          Problem(where + " failed without a numbered status and a reason: \"" + ReasonOf(result) +
                  "\"" + met);
        }
        break;
      case DeviceOutcome::kSkipped:
        ++figures_.unexpected_skips;
        Problem(where + " was skipped: " + result.text + met);
        break;
    }
  }

  void RunRound(size_t round) {
    const auto file = MakeRoundFile(dir_, round, round % settings_.pieces_every == 0);
    if (!file) {
      figures_.error = "round " + std::to_string(round) + ": the file was not accepted";
      return;
    }
    const uint64_t chaos_seed = settings_.seed + round;
    std::vector<RecordedDevice> recorded;
    {
      SimFleet fleet;
      if (!StartDevices(fleet, chaos_seed)) return;
      const auto results = Update(*file, targets_);
      if (!results) return;
      std::map<std::string, const DeviceResult*> by_device;
      for (const DeviceResult& result : *results) by_device.emplace(result.device, &result);
      std::vector<const DeviceResult*> found(targets_.size());
      std::vector<size_t> faulty(targets_.size());
      std::vector<std::string> met(targets_.size());
      // The longest update of a device that met no fault tells how busy the machine was.
      double clean_longest = clean_longest_;
      for (size_t i = 0; i < targets_.size(); ++i) {
        const auto entry = by_device.find(targets_[i].Label());
        found[i] = entry == by_device.end() ? nullptr : entry->second;
        met[i] = FaultsMet(i, chaos_seed, fleet.Device(i).Connections(), faulty[i]);
        if (found[i] != nullptr && faulty[i] == 0) {
          clean_longest = std::max(clean_longest, found[i]->seconds);
        }
      }
      const double allowance = Allowance(clean_longest);
      figures_.clean_allowance = std::max(figures_.clean_allowance, allowance);
      for (size_t i = 0; i < targets_.size(); ++i) {
        if (found[i] != nullptr) {
          Check(round, chaos_seed, *file, *found[i], i, faulty[i], met[i], allowance);
        } else {
          ++figures_.unexpected_skips;
          Problem("round " + std::to_string(round) + " device " + std::to_string(i) +
                  ": no result");
        }
        recorded.push_back(RecordedDeviceOf(targets_[i], found[i]));
      }
    }
    BringBack(round, *file, DevicesToRerun(recorded, false));
  }

  // Chaos off, as an operator would restart the devices, and the round's failures run again.
  void BringBack(size_t round, const RoundFile& file, std::vector<DeviceTarget> again) {
    if (again.empty()) return;
    figures_.reruns += again.size();
    SimFleet fleet;
    if (!StartDevices(fleet, std::nullopt)) return;
    const auto results = Update(file, again);
    if (!results) return;
    for (const DeviceResult& result : *results) {
      const auto index = static_cast<size_t>(
          std::find_if(targets_.begin(), targets_.end(),
                       [&](const DeviceTarget& t) { return t.Label() == result.device; }) -
          targets_.begin());
      std::string difference =
          result.outcome == DeviceOutcome::kCompleted
              ? (index < folders_.size() ? StoredDifference(folders_[index], file)
                                         : "an unknown device")
              : ReasonOf(result);
      if (!difference.empty()) {
        ++figures_.not_brought_back;
        Problem("round " + std::to_string(round) + " re-run of " + result.device + ": " +
                difference);
      }
    }
    if (results->size() != again.size()) {
      figures_.not_brought_back += again.size() - std::min(again.size(), results->size());
    }
  }

  const ChaosSoakSettings settings_;
  const TempDir& dir_;
  ChaosSoakFigures figures_;
  std::vector<uint16_t> ports_;
  std::vector<std::string> folders_;
  std::vector<DeviceTarget> targets_;
  double clean_longest_ = 0;  // seconds, of the warm-up's slowest device
};

}  // namespace chaos_soak

inline ChaosSoakFigures RunChaosSoak(const ChaosSoakSettings& settings, const TempDir& dir) {
  return chaos_soak::Soak(settings, dir).Run();
}

}  // namespace ostrel::support
