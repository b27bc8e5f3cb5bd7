// Spreading a fleet's devices over consecutive ports or addresses.
#include "sim/fleet_layout.h"

#include <cstdint>

#include "link/device_address.h"

namespace ostrel {

std::optional<std::vector<SimOptions>> FleetOptions(const SimOptions& base, size_t count,
                                                    FleetLayout layout) {
  const auto first = ParseStrictAddress(base.listen_address, AddressSpelling::kSimulator);
  if (count == 0 || count > kMaxFleetDevices || !first) {
    return std::nullopt;
  }
  // Summed in 64 bits so that running past the end shows instead of wrapping; count is at least 1
  // here, so the -1 cannot underflow. From port 65000, 536 devices end at 65535 and fit, while 537
  // do not.
  const uint64_t last_address = uint64_t{*first} + count - 1;
  const uint64_t last_port = uint64_t{base.port} + count - 1;
  // Only the value that counts up is checked. Port 0 is never counted up, so it cannot run out.
  if (layout == FleetLayout::kAddresses ? last_address > UINT32_MAX
                                        : base.port != 0 && last_port > UINT16_MAX) {
    return std::nullopt;
  }
  std::vector<SimOptions> devices(count, base);
  for (size_t i = 0; i < count; ++i) {
    devices[i].seed = base.seed + i;
    if (layout == FleetLayout::kAddresses) {
      devices[i].listen_address = DottedAddress(static_cast<uint32_t>(*first + i));
    } else if (base.port != 0) {
      devices[i].port = static_cast<uint16_t>(base.port + i);
    }
  }
  return devices;
}

}  // namespace ostrel
