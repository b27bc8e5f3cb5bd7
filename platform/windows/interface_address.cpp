// The workstation's hardware address, taken from the system's adapter list.
#include "platform/interface_address.h"

// winsock2.h must come before windows.h, which iphlpapi.h pulls in.
#include <winsock2.h>

#include <iphlpapi.h>

#include <algorithm>
#include <vector>

namespace ostrel {

std::optional<std::array<uint8_t, 8>> ReadFirstInterfaceAddress() {
  // The list's size is known only by asking; it may grow between the two calls.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(
        AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return std::nullopt;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
       adapter != nullptr; adapter = adapter->Next) {
    // Loopback has no hardware address that a device could answer to.
    if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK || adapter->PhysicalAddressLength == 0) {
      continue;
    }
    std::array<uint8_t, 8> address{};
    const size_t length = std::min<size_t>(adapter->PhysicalAddressLength, address.size());
    std::copy_n(adapter->PhysicalAddress, length, address.begin());
    return address;
  }
  return std::nullopt;
}

}  // namespace ostrel
