// Spreading a fleet's devices over consecutive ports or addresses.
#include "sim/fleet_layout.h"

#include <arpa/inet.h>

#include <cstdint>

namespace ostrel {

std::optional<std::vector<SimOptions>> FleetOptions(const SimOptions& base, size_t count,
                                                    FleetLayout layout) {
  in_addr first{};
  if (count == 0 || count > kMaxFleetDevices ||
      inet_pton(AF_INET, base.listen_address.c_str(), &first) != 1) {
    return std::nullopt;
  }
  const uint64_t last_address = uint64_t{ntohl(first.s_addr)} + count - 1;
  const uint64_t last_port = uint64_t{base.port} + count - 1;
  if (layout == FleetLayout::kAddresses ? last_address > UINT32_MAX
                                        : base.port != 0 && last_port > UINT16_MAX) {
    return std::nullopt;
  }
  std::vector<SimOptions> devices(count, base);
  for (size_t i = 0; i < count; ++i) {
    devices[i].seed = base.seed + i;
    if (layout == FleetLayout::kAddresses) {
      in_addr address{htonl(static_cast<uint32_t>(ntohl(first.s_addr) + i))};
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &address, text, sizeof(text));
      devices[i].listen_address = text;
    } else if (base.port != 0) {
      devices[i].port = static_cast<uint16_t>(base.port + i);
    }
  }
  return devices;
}

}  // namespace ostrel
