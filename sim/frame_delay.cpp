// Drawing each answer's delay.
#include "sim/frame_delay.h"

namespace ostrel {

FrameDelay::FrameDelay(std::chrono::microseconds base, std::chrono::microseconds jitter,
                       uint64_t seed)
    : base_(base),
      jitter_(jitter),
      // minstd_rand takes a 31-bit seed and turns 0 into 1; folding both halves in keeps
      // seeds that differ only in their upper bits apart.
      random_(static_cast<std::minstd_rand::result_type>((seed ^ (seed >> 31) ^ (seed >> 62)) %
                                                         std::minstd_rand::modulus)) {}

std::chrono::microseconds FrameDelay::Next() {
  if (jitter_.count() == 0) {
    return base_;
  }
  std::uniform_int_distribution<int64_t> draw(0, jitter_.count());
  return base_ + std::chrono::microseconds(draw(random_));
}

}  // namespace ostrel
