#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/net/ip.h"

namespace tessaron {

// The addresses exempt from the guard, as CIDR prefixes. Empty by default: nothing is exempt.
// Deployments that must reach an intranet, and tests that talk to local fixtures, allow
// prefixes explicitly; nothing else weakens the guard. Immutable after construction.
class AddressPolicy {
 public:
  AddressPolicy() = default;
  explicit AddressPolicy(std::vector<platform::net::Prefix> allowed)
      : allowed_(std::move(allowed)) {}

  // Parses comma-separated CIDR prefixes ("127.0.0.0/8,::1/128"); a bare address stands for
  // itself alone. Empty text gives the empty policy. Fails with `invalid network "<entry>"`.
  static std::expected<AddressPolicy, platform::Error> Parse(std::string_view list);

  // True when `ip` (4 or 16 bytes, IPv4-mapped addresses unmapped) lies in an allowed prefix.
  bool Allows(std::span<const std::uint8_t> ip) const;
  // True when a connection to `ip` must be refused: isPrivateIP and not allowed.
  bool Refuses(std::span<const std::uint8_t> ip) const;

  const std::vector<platform::net::Prefix>& Allowed() const { return allowed_; }

 private:
  std::vector<platform::net::Prefix> allowed_;
};

// The 27 blocked prefixes, in the order in which they are tried. Parsed on first use; the
// service touches it at start so that no fetch pays for the parse.
const std::vector<platform::net::Prefix>& blockedPrefixes();
// The five transition prefixes (6to4, Teredo, NAT64 well-known and local-use, IPv4-translated).
const std::vector<platform::net::Prefix>& transitionPrefixes();

// isPrivateIP: true when `ip` must not be connected to. A byte list of length 4 is IPv4, of
// length 16 IPv6 (an IPv4-mapped one is unmapped first); any other length is blocked.
bool isPrivateIP(std::span<const std::uint8_t> ip);
// isBlockedAddr: true when `addr` is invalid, in a blocked prefix, or carries a blocked IPv4
// address in a transition format.
bool isBlockedAddr(const platform::net::Addr& addr);
// embeddedIPv4: the IPv4 addresses carried by an IPv6 transition address, possibly none.
std::vector<platform::net::Addr> embeddedIPv4(const platform::net::Addr& addr);

// Resolves a host name to its addresses in the resolver's order. Implementations must not
// block the calling thread. Coroutine functions taking their argument by value.
using HostResolver = std::function<boost::asio::awaitable<
    std::expected<std::vector<platform::net::Addr>, platform::Error>>(std::string host)>;

// The system resolver (getaddrinfo), run on a small pool of helper threads so that a slow
// answer delays neither the I/O threads nor other lookups. Errors read "lookup <host>: <why>".
HostResolver SystemResolver();

// checkPublicHost: resolves `host` (a name or an IP literal, without port or brackets) to one
// address, the first IPv4 address of a name or else its first address, and refuses it with
// "private ip address disallowed" when `policy` refuses it; an empty host is refused the same
// way. Resolution errors pass through unchanged. Literals are not looked up.
boost::asio::awaitable<std::expected<void, platform::Error>> checkPublicHost(std::string host,
                                                                             AddressPolicy policy,
                                                                             HostResolver resolver);

// controlBlockPrivateAddr: the dial check for `address` ("host:port", an IPv6 host in
// brackets), the exact address about to be dialled. Returns "invalid address: <address>" when
// the host is not an IP literal (a zone makes it fail), "connection to <ip> blocked:
// private/reserved address" when `policy` refuses it, the splitter's error when the text has
// no port. `network` is not used.
std::expected<void, platform::Error> controlBlockPrivateAddr(std::string_view network,
                                                             std::string_view address,
                                                             const AddressPolicy& policy);

}  // namespace tessaron
