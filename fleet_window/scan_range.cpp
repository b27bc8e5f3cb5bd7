// The range a scan starts from: the network of the workstation's first interface.
#include "fleet_window/scan_range.h"

#include "fleet/cidr.h"
#include "fleet/device_list.h"

namespace ostrel {

std::string ScanRangeFor(uint32_t address, int prefix) {
  if (prefix < 0 || prefix > 32) prefix = 24;
  if ((uint64_t{1} << (32 - prefix)) > kMaxScanAddresses) prefix = 24;
  const uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
  return DottedAddress(address & mask) + "/" + std::to_string(prefix);
}

}  // namespace ostrel
