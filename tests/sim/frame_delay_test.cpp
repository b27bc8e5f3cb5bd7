// The delay a simulated device puts before each answer: its bounds, its spread, and that a
// seed repeats it.
#include "sim/frame_delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace ostrel {
namespace {

using std::chrono::microseconds;

std::vector<int64_t> Draws(FrameDelay delay, size_t count) {
  std::vector<int64_t> draws;
  for (size_t i = 0; i < count; ++i) {
    draws.push_back(delay.Next().count());
  }
  return draws;
}

TEST(FrameDelay, WithoutJitterIsTheDelayEveryTime) {
  EXPECT_TRUE(FrameDelay(microseconds(0), microseconds(0), 5).None());
  const std::vector<int64_t> draws = Draws(FrameDelay(microseconds(2000), microseconds(0), 5), 50);
  EXPECT_EQ(draws, std::vector<int64_t>(50, 2000));
  EXPECT_FALSE(FrameDelay(microseconds(0), microseconds(1), 5).None());
}

TEST(FrameDelay, JitterSpreadsOverItsWholeRangeAndNoFurther) {
  const std::vector<int64_t> draws =
      Draws(FrameDelay(microseconds(2000), microseconds(100), 9), 5000);
  const auto [low, high] = std::minmax_element(draws.begin(), draws.end());
  EXPECT_EQ(*low, 2000);
  EXPECT_EQ(*high, 2100);
  // Uniform: each half of the range gets about half of the draws.
  const auto lower_half =
      std::count_if(draws.begin(), draws.end(), [](int64_t d) { return d < 2050; });
  EXPECT_GT(lower_half, 2000);
  EXPECT_LT(lower_half, 3000);
}

TEST(FrameDelay, TheSameSeedRepeatsTheDrawsAndAnotherDoesNot) {
  const auto draws = [](uint64_t seed) {
    return Draws(FrameDelay(microseconds(0), microseconds(1000000), seed), 100);
  };
  EXPECT_EQ(draws(42), draws(42));
  for (const uint64_t other : {uint64_t{43}, uint64_t{42} + (uint64_t{1} << 40), uint64_t{0}}) {
    EXPECT_NE(draws(42), draws(other)) << other;
  }
}

}  // namespace
}  // namespace ostrel
