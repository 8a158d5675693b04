/*
 * Writes the dotted IPv4 text of the first non-loopback interface address into a buffer of
 * kStationAddressBytes, which stays all zero when there is none or the list cannot be read.
 */
#include "platform/station_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace platform {

void FirstStationAddress(uint8_t* out) {
  std::memset(out, 0, kStationAddressBytes);
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so that is tested first.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
      continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
      // Copies the characters without a terminator; the bytes after them are zeros from the
      // memset.
      std::memcpy(out, text, std::strlen(text));
      break;
    }
  }
  freeifaddrs(list);
}

}  // namespace platform
