// The workstation's hardware address, taken from the system's interface list.
#include "platform/interface_address.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

namespace ostrel {

std::optional<std::array<uint8_t, 8>> ReadFirstInterfaceAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return std::nullopt;
  }
  std::optional<std::array<uint8_t, 8>> found;
  for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) {
      continue;
    }
    // Loopback is listed with an all-zero address of length 6; it is no hardware address
    // that a device could answer to, so it is passed over.
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    if (link->sll_halen == 0) {
      continue;
    }
    std::array<uint8_t, 8> address{};
    const size_t length = std::min<size_t>(link->sll_halen, sizeof(link->sll_addr));
    std::copy_n(link->sll_addr, std::min(length, address.size()), address.begin());
    found = address;
  }
  freeifaddrs(list);
  return found;
}

}  // namespace ostrel
