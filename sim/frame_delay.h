// How long a simulated device takes over each answer: its write time and the network's round
// trip, with a seeded jitter so that a run can be repeated.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>

namespace ostrel {

class FrameDelay {
 public:
  FrameDelay(std::chrono::microseconds base, std::chrono::microseconds jitter, uint64_t seed);

  bool None() const { return base_.count() == 0 && jitter_.count() == 0; }
  // The base plus a uniform draw from 0 to the jitter, both ends included.
  std::chrono::microseconds Next();

 private:
  std::chrono::microseconds base_;
  std::chrono::microseconds jitter_;
  // Small on purpose: a fleet holds one per device.
  std::minstd_rand random_;
};

}  // namespace ostrel
