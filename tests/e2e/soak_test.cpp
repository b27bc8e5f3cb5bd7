// Many connect + update cycles on one engine, some of them with a device fault: every cycle
// ends as it should, and descriptors, threads and memory stay level.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "e2e_support.h"
#include "status_log.h"

namespace ostrel::e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMiB = 0x100000;
constexpr size_t kDefaultCycles = 200;
constexpr size_t kBaselineCycles = 10;
constexpr auto kGuard = std::chrono::seconds(30);

// The number of cycles: OSTREL_SOAK_CYCLES when set (a shorter run under valgrind).
size_t Cycles() {
  const char* text = std::getenv("OSTREL_SOAK_CYCLES");
  const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return n > 0 ? static_cast<size_t>(n) : kDefaultCycles;
}

size_t CountEntries(const char* folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct Resources {
  size_t descriptors = 0;
  size_t threads = 0;
  long resident_kib = 0;
};

Resources Measure() {
  return {CountEntries("/proc/self/fd"), CountEntries("/proc/self/task"), ResidentKiB()};
}

// Every fifth cycle meets a fault, taken by occurrence so the other cycles meet none: the odd
// ones a refused changeover, the even ones a version request that is never answered.
enum class Plan { kClean, kChangeoverRefused, kVersionUnanswered };

Plan PlanOf(size_t cycle) {
  if (cycle % 5 != 0) return Plan::kClean;
  return (cycle / 5) % 2 == 1 ? Plan::kChangeoverRefused : Plan::kVersionUnanswered;
}

std::vector<uint32_t> ExpectedStatuses(Plan plan) {
  switch (plan) {
    case Plan::kClean:
      return {25, 26};
    case Plan::kChangeoverRefused:
      return {25, 15};
    case Plan::kVersionUnanswered:
      return {8, 26};
  }
  return {};
}

class Soak : public EngineAgainstSimulator {
 protected:
  StatusLog log_;  // outlives the engine, which TearDown destroys
};

TEST_F(Soak, ConnectAndUpdateCyclesKeepResourcesLevel) {
  const size_t cycles = Cycles();
  SimOptions options;
  // The changeover and the version request go out once in every cycle, so the cycle number
  // is their occurrence.
  for (size_t cycle = 1; cycle <= cycles; ++cycle) {
    const auto n = static_cast<uint32_t>(cycle);
    if (PlanOf(cycle) == Plan::kChangeoverRefused) {
      options.faults.push_back({FaultKind::kResult, 5, n, -1});
    } else if (PlanOf(cycle) == Plan::kVersionUnanswered) {
      options.faults.push_back({FaultKind::kNoReply, 8, n, 0});
    }
  }
  StartAll(options, std::chrono::milliseconds(300));
  engine_->SetDialog(&log_);
  const std::string path = dir_.File("boot.bin");
  WriteFile(path, Pattern(kMiB));
  SetPart(kPartBoot);
  const auto info = InspectImageFile(path, kPartBoot);
  ASSERT_TRUE(info.has_value());
  engine_->SetSendSizeLimit(info->send_size_limit);
  engine_->SetFirmwarePath(path);

  Resources baseline;
  const auto start = Clock::now();
  for (size_t cycle = 1; cycle <= cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const size_t before = log_.Count();
    ASSERT_TRUE(engine_->RequestConnect());
    ASSERT_TRUE(log_.WaitForCount(before + 1, kGuard));
    ASSERT_TRUE(engine_->RequestUpdate());
    ASSERT_TRUE(log_.WaitForCount(before + 2, kGuard));
    const auto statuses = log_.Statuses();
    ASSERT_EQ(std::vector<uint32_t>(statuses.begin() + static_cast<long>(before), statuses.end()),
              ExpectedStatuses(PlanOf(cycle)));
    if (cycle == kBaselineCycles) baseline = Measure();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A short run (valgrind) has no baseline to compare with.
  if (cycles >= 2 * kBaselineCycles) {
    const Resources end = Measure();
    std::printf(
        "%zu cycles in %.1f s; descriptors %zu -> %zu, threads %zu -> %zu, resident %ld -> %ld "
        "KiB\n",
        cycles, seconds, baseline.descriptors, end.descriptors, baseline.threads, end.threads,
        baseline.resident_kib, end.resident_kib);
    // The connection of the last cycle may still be closing.
    EXPECT_LE(end.descriptors, baseline.descriptors + 2);
    EXPECT_LE(end.threads, baseline.threads);
    // Well below one image per cycle, which is what a leak of the transfer buffers would cost.
    // A sanitizer keeps freed memory in quarantine, so resident size says nothing there; that
    // build's leak checker and the valgrind run cover leaks instead.
    if (!kSanitized) {
      EXPECT_LE(end.resident_kib, baseline.resident_kib + 16 * 1024);
    }
  }
  EXPECT_TRUE(sim_->Violations().empty());
}

}  // namespace
}  // namespace ostrel::e2e
