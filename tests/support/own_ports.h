// Ports for simulated devices that a test restarts on the ports they first had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace ostrel::support {

// A port of the system's ephemeral range, which is where port 0 leads, could become the local
// end of some other connection while its device is down between two starts, and the restart
// would then find it taken. Such devices take ports below that range instead, `count` in a
// row from a random base; `start(base)` is tried on another base while it returns false.
template <typename Start>
bool StartBelowEphemeralPorts(size_t count, Start start) {
  constexpr size_t kLowest = 10000;
  constexpr size_t kEphemeralFrom = 32768;
  if (count == 0 || count > kEphemeralFrom - kLowest) return start(uint16_t{0});
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const size_t base = kLowest + random() % (kEphemeralFrom - kLowest - count + 1);
    if (start(static_cast<uint16_t>(base))) return true;
  }
  return false;
}

}  // namespace ostrel::support
