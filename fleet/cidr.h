// The addresses of an IPv4 range written as ADDR/BITS, for a scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

inline constexpr size_t kMaxScanAddresses = 4096;

struct CidrResult {
  std::vector<uint32_t> addresses;  // host order, ascending
  std::string error;                // empty when the range was accepted
};

// Every address of the range, the network and broadcast addresses included; host bits in
// ADDR are ignored, and a bare address is a range of one. A range of more than `limit`
// addresses is refused.
CidrResult ExpandCidr(std::string_view text, size_t limit = kMaxScanAddresses);
// ADDR/BITS as ExpandCidr reads it, or FIRST-LAST (a hyphen or an en dash between two
// addresses, blanks around it allowed): every address from the first to the last.
CidrResult ExpandAddressRange(std::string_view text, size_t limit = kMaxScanAddresses);

}  // namespace ostrel
