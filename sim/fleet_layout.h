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

// As many devices as one address has ports. Whether the process may open that many
// descriptors is told when the fleet starts (descriptor_budget.h).
inline constexpr size_t kMaxFleetDevices = 65535;

// `count` copies of `base`, counted up from its address, port and seed; nullopt when `count` is 0
// or above kMaxFleetDevices, the address is unreadable, or the ports or addresses run out.
std::optional<std::vector<SimOptions>> FleetOptions(const SimOptions& base, size_t count,
                                                    FleetLayout layout);

}  // namespace ostrel
