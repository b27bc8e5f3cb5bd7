// The range a scan starts from: the network of the workstation's first interface.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// "ADDR/BITS" for the network of `address` with a prefix of `prefix` bits; a network larger
// than a scan takes (kMaxScanAddresses) becomes the /24 around the address.
std::string ScanRangeFor(uint32_t address, int prefix);

}  // namespace ostrel
