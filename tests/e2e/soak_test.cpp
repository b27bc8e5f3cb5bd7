// Many connect + update cycles on one engine, some of them with a device fault: every cycle
// ends as it should, and descriptors, threads and memory stay level.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/engine_harness.h"

namespace ostrel::support {
namespace {

using Clock = std::chrono::steady_clock;

// Under a sanitizer resident size says nothing (freed memory sits in quarantine) and the
// leak checker sees a leak of one cycle as well as of two hundred, so a fifth of the cycles,
// each fault still met four times, serves there.
constexpr size_t kDefaultCycles = kSanitized ? 40 : 200;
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

TEST(Soak, ConnectAndUpdateCyclesKeepResourcesLevel) {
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
  EngineHarness harness(options, Stretched(std::chrono::milliseconds(300)), false);
  ASSERT_TRUE(harness.Started()) << harness.StartError();
  RecordingEvents& events = harness.events();
  const EngineJob connect = harness.Connect(FirmwarePart::kBoot);
  const EngineJob update = harness.Update(FirmwarePart::kBoot, harness.Image("boot.bin", kMiB));
  ASSERT_TRUE(update.image && update.plan);

  Resources baseline;
  size_t idles = 0;
  const auto start = Clock::now();
  for (size_t cycle = 1; cycle <= cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const size_t before = events.Statuses().size();
    harness.engine().Connect(connect);
    ASSERT_TRUE(events.WaitForCount(before + 1, kGuard));
    // An unanswered connect stays open until the update gives it up; every other operation
    // ends by itself.
    if (PlanOf(cycle) != Plan::kVersionUnanswered) {
      ASSERT_TRUE(events.WaitIdle(++idles, kGuard));
    }
    harness.engine().Update(update);
    ASSERT_TRUE(events.WaitIdle(++idles, kGuard));
    const auto statuses = events.Statuses();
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
    // The simulator's end of the last connection may still be closing.
    EXPECT_LE(end.descriptors, baseline.descriptors + 2);
    EXPECT_LE(end.threads, baseline.threads);
    // Well below one image per cycle, which is what a leak of the transfer buffers would cost.
    // A sanitizer keeps freed memory in quarantine, so resident size says nothing there; that
    // build's leak checker and the valgrind run cover leaks instead.
    if (!kSanitized) {
      EXPECT_LE(end.resident_kib, baseline.resident_kib + 16 * 1024);
    }
  }
  EXPECT_TRUE(harness.sim().Violations().empty());
}

size_t Threads() { return CountEntries("/proc/self/task"); }

// Counts the process's threads at every move of the progress bar, on the I/O thread.
class ThreadCountingEvents : public RecordingEvents {
 public:
  ThreadCountingEvents() : RecordingEvents(false) {}
  void OnProgress(const TransferProgress& progress) override {
    size_t seen = most_;
    const size_t now = Threads();
    while (now > seen && !most_.compare_exchange_weak(seen, now)) {
    }
    RecordingEvents::OnProgress(progress);
  }
  size_t Most() const { return most_; }

 private:
  std::atomic<size_t> most_{0};
};

// All device work runs on the one I/O thread the test started: updates, whole and piece-wise,
// start no thread of their own, while they run or after.
TEST(Soak, UpdatesRunOnTheOneIoThread) {
  const size_t before = Threads();
  EngineHarness harness({}, std::chrono::seconds(5));
  ASSERT_TRUE(harness.Started()) << harness.StartError();
  const size_t started = Threads();
  // The harness's I/O thread and the simulator's; ThreadSanitizer's runtime starts a thread of
  // its own once the first thread is there.
  if (!kSanitized) {
    EXPECT_EQ(started, before + 2);
  }
  ThreadCountingEvents events;
  UpdateEngine engine(harness.io().Context(), events, TestEngineOptions(std::chrono::seconds(5)));
  const std::string boot = harness.Image("boot.bin", kMiB);
  const std::string program = harness.Image("program.bin", 4 * kMiB);
  const std::vector<std::pair<FirmwarePart, std::string>> updates{
      {FirmwarePart::kBoot, boot}, {FirmwarePart::kProgram, program}, {FirmwarePart::kBoot, boot}};

  engine.Connect(harness.Connect());
  ASSERT_TRUE(events.WaitIdle(1));
  for (size_t i = 0; i < updates.size(); ++i) {
    engine.Update(harness.Update(updates[i].first, updates[i].second));
    ASSERT_TRUE(events.WaitIdle(i + 2));
    EXPECT_LE(Threads(), started) << "after update " << i;
  }
  EXPECT_EQ(events.Statuses(), (std::vector<uint32_t>{25, 26, 26, 26}));
  EXPECT_GT(events.Most(), 0u) << "counted while the image went out";
  EXPECT_LE(events.Most(), started);
}

}  // namespace
}  // namespace ostrel::support
