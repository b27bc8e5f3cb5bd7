// Fleet updates against devices that each meet a drawn fault now and then: no update reports a
// success the device does not hold, every failure is numbered and worded, no device runs past
// its bound, memory stays level, and every failed device is brought back with chaos off.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/chaos_soak.h"

namespace ostrel::support {
namespace {

TEST(ChaosSoak, NoWrongSuccessNoHangAndEveryFailedDeviceBroughtBack) {
  ChaosSoakSettings settings;
  // A sanitizer slows every frame several times over; fewer updates meet the same faults.
  settings.devices = kSanitized ? 8 : 24;
  settings.rounds = kSanitized ? 4 : 10;
  settings.parallel = static_cast<int>(settings.devices);
  settings.seed = 2026;
  settings.rate = 0.5;
  settings.reply_timeout = Stretched(std::chrono::milliseconds(500));
  TempDir dir;
  const ChaosSoakFigures figures = RunChaosSoak(settings, dir);
  ASSERT_TRUE(figures.error.empty()) << figures.error;
  for (const std::string& problem : figures.problems) ADD_FAILURE() << problem;
  std::printf("%zu updates in %.1f s: %zu completed, %zu failed, %zu re-run; longest %.2f s\n",
              figures.runs, figures.seconds, figures.successes, figures.failures, figures.reruns,
              figures.longest_run);
  EXPECT_EQ(figures.runs, settings.devices * settings.rounds);
  EXPECT_EQ(figures.successes + figures.failures, figures.runs);
  EXPECT_EQ(figures.wrong_successes, 0u);
  EXPECT_EQ(figures.unexplained_failures, 0u);
  EXPECT_EQ(figures.over_time, 0u);
  EXPECT_EQ(figures.not_brought_back, 0u);
  EXPECT_EQ(figures.reruns, figures.failures);
  // Chaos at this rate fails some updates and lets others through.
  EXPECT_GT(figures.failures, figures.runs / 10);
  EXPECT_GT(figures.successes, figures.runs / 10);
  // Far below one image per update, which a kept transfer buffer would cost. A sanitizer holds
  // freed memory in quarantine, so there resident size says nothing.
  if (!kSanitized) {
    EXPECT_LE(figures.resident_after_kib, figures.resident_before_kib + 64 * 1024);
  }
}

// The soak's own check: only the round's file, every piece of it, passes for a success.
TEST(ChaosSoak, StoredImageMustBeTheRoundsFileInEveryPiece) {
  TempDir dir;
  const auto earlier = chaos_soak::MakeRoundFile(dir, 3, true);
  const auto now = chaos_soak::MakeRoundFile(dir, 4, true);
  ASSERT_TRUE(earlier && now);
  ASSERT_GT(now->plan.writes.size(), 1u);
  const std::string folder = dir.File("device");
  std::filesystem::create_directory(folder);
  const auto store = [&](const chaos_soak::RoundFile& file, size_t piece) {
    const PlannedWrite& write = file.plan.writes[piece];
    const auto begin = file.bytes.begin() + write.offset;
    WriteFile(folder + "/" + StoredFileName(write.command).file_name,
              std::vector<uint8_t>(begin, begin + write.length));
  };
  EXPECT_NE(chaos_soak::StoredDifference(folder, *now), "");  // nothing stored
  for (size_t piece = 0; piece < earlier->plan.writes.size(); ++piece) store(*earlier, piece);
  EXPECT_NE(chaos_soak::StoredDifference(folder, *now), "");
  // Every piece but the first is the round's: the earlier round's first piece still shows.
  for (size_t piece = 1; piece < now->plan.writes.size(); ++piece) store(*now, piece);
  EXPECT_NE(chaos_soak::StoredDifference(folder, *now), "");
  store(*now, 0);
  EXPECT_EQ(chaos_soak::StoredDifference(folder, *now), "");
}

}  // namespace
}  // namespace ostrel::support
