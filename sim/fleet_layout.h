// How the devices of a fleet are spread over addresses and ports.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "sim/sim_options.h"

namespace ostrel {

enum class FleetLayout {
  kPorts,      // one address, consecutive ports (each system-chosen when the port is 0)
  kAddresses,  // consecutive addresses (127.0.0.1, 127.0.0.2, ...), each on the same port
};

// Enough devices in a process to stand for a large installation, few enough that each
// keeps its thread and descriptors within an ordinary process's limits.
inline constexpr size_t kMaxFleetDevices = 1024;

// `count` copies of `base`, counted up from its address and port; nullopt when `count` is 0
// or above kMaxFleetDevices, the address is unreadable, or the ports or addresses run out.
std::optional<std::vector<SimOptions>> FleetOptions(const SimOptions& base, size_t count,
                                                    FleetLayout layout);

}  // namespace ostrel
