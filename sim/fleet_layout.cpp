// Spreading a fleet's devices over consecutive ports or addresses.
#include "sim/fleet_layout.h"

#include <asio/ip/address_v4.hpp>

#include <cstdint>

namespace ostrel {

std::optional<std::vector<SimOptions>> FleetOptions(const SimOptions& base, size_t count,
                                                    FleetLayout layout) {
  asio::error_code invalid;
  const asio::ip::address_v4 first = asio::ip::make_address_v4(base.listen_address, invalid);
  if (count == 0 || count > kMaxFleetDevices || invalid) {
    return std::nullopt;
  }
  const uint64_t last_address = uint64_t{first.to_uint()} + count - 1;
  const uint64_t last_port = uint64_t{base.port} + count - 1;
  if (layout == FleetLayout::kAddresses ? last_address > UINT32_MAX
                                        : base.port != 0 && last_port > UINT16_MAX) {
    return std::nullopt;
  }
  std::vector<SimOptions> devices(count, base);
  for (size_t i = 0; i < count; ++i) {
    devices[i].seed = base.seed + i;
    if (layout == FleetLayout::kAddresses) {
      devices[i].listen_address =
          asio::ip::address_v4(static_cast<uint32_t>(first.to_uint() + i)).to_string();
    } else if (base.port != 0) {
      devices[i].port = static_cast<uint16_t>(base.port + i);
    }
  }
  return devices;
}

}  // namespace ostrel
