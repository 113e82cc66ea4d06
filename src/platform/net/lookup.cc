/*
 * Turns a host name into a list of distinct addresses through getaddrinfo. The resolver's linked
 * list is walked once, each IPv4 or IPv6 entry is copied into an Addr, and other families are
 * skipped. A resolver failure and a list with no usable entry both come back as errors, so a
 * successful result is never empty.
 */
#include "platform/net/lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace platform::net {

std::expected<std::vector<Addr>, Error> LookupIP(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address rather than one per socket type
  addrinfo* raw = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &raw);
  // Owns the list on every return path; the deleter does not run while the pointer is null.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(raw, &freeaddrinfo);
  if (rc != 0) {
    const char* why = (rc == EAI_NONAME || rc == EAI_NODATA) ? "no such host" : gai_strerror(rc);
    return std::unexpected(Error("lookup " + host + ": " + why));
  }
  std::vector<Addr> addrs;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    Addr a;
    if (ai->ai_family == AF_INET) {
      std::array<std::uint8_t, 4> b;
      // sin_addr is already in network order, as Addr expects, so no byte swap.
      std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
      a = Addr::From4(b);
    } else if (ai->ai_family == AF_INET6) {
      std::array<std::uint8_t, 16> b;
      std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
      a = Addr::From16(b);
    } else {
      continue;
    }
    if (std::find(addrs.begin(), addrs.end(), a) == addrs.end()) addrs.push_back(a);
  }
  if (addrs.empty()) return std::unexpected(Error("lookup " + host + ": no such host"));
  return addrs;
}

}  // namespace platform::net
