// How much longer tight timings are in a sanitizer build, for tests that wait on the clock.
#pragma once

#include <chrono>

namespace ostrel::support {

// Sanitizer builds (GCC's and clang's alike) run every thread several times slower; the build
// defines OSTREL_SANITIZED for them, and tight timings stretch by kTimeScale there.
#ifdef OSTREL_SANITIZED
inline constexpr bool kSanitized = true;
inline constexpr int kTimeScale = 3;
#else
inline constexpr bool kSanitized = false;
inline constexpr int kTimeScale = 1;
#endif

constexpr std::chrono::milliseconds Stretched(std::chrono::milliseconds duration) {
  return duration * kTimeScale;
}

}  // namespace ostrel::support
