#include "tessaron/fetch/guard.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/net/helper_pool.h"
#include "platform/net/host_port.h"
#include "platform/net/lookup.h"
#include "tessaron/fetch/outcome.h"

namespace tessaron {

using platform::Error;
using platform::net::Addr;
using platform::net::Prefix;

namespace {

std::vector<Prefix> mustParsePrefixes(std::initializer_list<std::string_view> texts) {
  std::vector<Prefix> out;
  out.reserve(texts.size());
  for (auto text : texts) {
    auto p = Prefix::Parse(text);
    if (!p) {
      // The tables are fixed; a text that does not parse is a build defect.
      std::fprintf(stderr, "bad built-in prefix %.*s\n", static_cast<int>(text.size()),
                   text.data());
      std::abort();
    }
    out.push_back(*p);
  }
  return out;
}

// Indexes into transitionPrefixes(), in the order embeddedIPv4 tries them.
enum Transition { k6to4, kTeredo, kNAT64, kNAT64Local, kTranslated };

}  // namespace

const std::vector<Prefix>& blockedPrefixes() {
  static const std::vector<Prefix> prefixes = mustParsePrefixes({
      "0.0.0.0/8",     "10.0.0.0/8",      "100.64.0.0/10",  "127.0.0.0/8",    "169.254.0.0/16",
      "172.16.0.0/12", "192.0.0.0/24",    "192.0.2.0/24",   "192.88.99.0/24", "192.168.0.0/16",
      "198.18.0.0/15", "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4",    "240.0.0.0/4",
      "::/128",        "::1/128",         "::/96",          "100::/64",       "2001:2::/48",
      "2001:20::/28",  "2001:db8::/32",   "5f00::/16",      "fc00::/7",       "fe80::/10",
      "fec0::/10",     "ff00::/8",
  });
  return prefixes;
}

const std::vector<Prefix>& transitionPrefixes() {
  // The order must match the Transition enumerators, which embeddedIPv4 uses as indexes; a prefix
  // inserted in the middle would have addresses decoded from the wrong bytes.
  static const std::vector<Prefix> prefixes = mustParsePrefixes({
      "2002::/16",
      "2001::/32",
      "64:ff9b::/96",
      "64:ff9b:1::/48",
      "::ffff:0:0:0/96",
  });
  return prefixes;
}

std::vector<Addr> embeddedIPv4(const Addr& addr) {
  // Mapped addresses are left out because isPrivateIP unmaps them before the tables are consulted.
  if (!addr.IsValid() || addr.Is4() || addr.Is4In6()) return {};
  const auto& t = transitionPrefixes();
  auto v4 = [&addr](int a, int b, int c, int d) {
    return Addr::From4({addr[a], addr[b], addr[c], addr[d]});
  };
  // 6to4 keeps the IPv4 address right after its 16-bit prefix: 2002:a00:1:: has bytes 10, 0, 0, 1
  // at 2 to 5 and so carries 10.0.0.1.
  if (t[k6to4].Contains(addr)) return {v4(2, 3, 4, 5)};
  if (t[kTeredo].Contains(addr)) {
    // Teredo stores the client's address with every bit inverted.
    return {Addr::From4(
        {static_cast<std::uint8_t>(addr[12] ^ 0xff), static_cast<std::uint8_t>(addr[13] ^ 0xff),
         static_cast<std::uint8_t>(addr[14] ^ 0xff), static_cast<std::uint8_t>(addr[15] ^ 0xff)})};
  }
  if (t[kNAT64].Contains(addr)) return {v4(12, 13, 14, 15)};
  if (t[kNAT64Local].Contains(addr)) {
    // One candidate per RFC 6052 layout that fits the /48 (prefix lengths 48, 56, 64 and 96);
    // byte 8 is always reserved. A zero first byte marks a layout that was not used.
    std::vector<Addr> out;
    for (auto c : {v4(6, 7, 9, 10), v4(7, 9, 10, 11), v4(9, 10, 11, 12), v4(12, 13, 14, 15)}) {
      if (c[0] != 0) out.push_back(c);
    }
    return out;
  }
  if (t[kTranslated].Contains(addr)) return {v4(12, 13, 14, 15)};
  return {};
}

bool isBlockedAddr(const Addr& addr) {
  if (!addr.IsValid()) return true;
  for (const auto& p : blockedPrefixes()) {
    if (p.Contains(addr)) return true;
  }
  // One blocked candidate is enough. The recursion goes one level deep, because the candidates are
  // plain IPv4 and embeddedIPv4 returns nothing for those.
  for (const auto& inner : embeddedIPv4(addr)) {
    if (isBlockedAddr(inner)) return true;
  }
  return false;
}

bool isPrivateIP(std::span<const std::uint8_t> ip) {
  Addr addr = Addr::FromBytes(ip);
  if (!addr.IsValid()) return true;
  return isBlockedAddr(addr.Unmap());
}

std::expected<AddressPolicy, Error> AddressPolicy::Parse(std::string_view list) {
  auto allowed = platform::net::ParsePrefixList(list);
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  return AddressPolicy(*std::move(allowed));
}

bool AddressPolicy::Allows(std::span<const std::uint8_t> ip) const {
  if (allowed_.empty()) return false;
  // Unmapped as in isPrivateIP, so both sides of Refuses judge the same address.
  Addr addr = Addr::FromBytes(ip).Unmap();
  for (const auto& p : allowed_) {
    if (p.Contains(addr)) return true;
  }
  return false;
}

bool AddressPolicy::Refuses(std::span<const std::uint8_t> ip) const {
  return isPrivateIP(ip) && !Allows(ip);
}

HostResolver SystemResolver() {
  // Lookups run on helper threads: getaddrinfo blocks, and a slow answer for one name must not
  // hold up other lookups or the I/O threads.
  auto pool = std::make_shared<platform::net::HelperPool>(64, std::chrono::seconds(10));
  // Copies of the returned resolver share this one pool. The host is moved into the task, which
  // runs on another thread and so needs its own string.
  return
      [pool](std::string host) -> boost::asio::awaitable<std::expected<std::vector<Addr>, Error>> {
        return pool->Run<std::expected<std::vector<Addr>, Error>>(
            [host = std::move(host)] { return platform::net::LookupIP(host); });
      };
}

boost::asio::awaitable<std::expected<void, Error>> checkPublicHost(std::string host,
                                                                   AddressPolicy policy,
                                                                   HostResolver resolver) {
  const Error refused("private ip address disallowed", kFetchRefusedByGuard);
  if (host.empty()) co_return std::unexpected(refused);
  // A literal is taken as it is; its zone, if any, plays no part.
  std::optional<Addr> addr = Addr::Parse(std::string_view(host).substr(0, host.find('%')));
  if (!addr) {
    // g++ 12 may destroy temporaries of a co_await expression twice: the call that makes the
    // awaitable (and its by-value arguments) stays outside it.
    auto lookup = resolver(host);
    auto addrs = co_await std::move(lookup);
    if (!addrs) co_return std::unexpected(addrs.error());
    if (addrs->empty()) co_return std::unexpected(refused);
    auto v4 = std::find_if(addrs->begin(), addrs->end(), [](const Addr& a) { return a.Is4(); });
    // Only the picked address is judged here. front() relies on the empty list having been refused
    // above.
    addr = v4 != addrs->end() ? *v4 : addrs->front();
  }
  if (policy.Refuses(addr->Bytes())) co_return std::unexpected(refused);
  co_return std::expected<void, Error>();
}

std::expected<void, Error> controlBlockPrivateAddr(std::string_view /*network*/,
                                                   std::string_view address,
                                                   const AddressPolicy& policy) {
  // The dialler writes "ip:port", and "[ip]:port" for IPv6.
  auto split = platform::net::SplitHostPort(address);
  if (!split) return std::unexpected(split.error());
  auto addr = Addr::Parse(split->host);
  if (!addr) return std::unexpected(Error("invalid address: " + std::string(address)));
  if (policy.Refuses(addr->Bytes())) {
    return std::unexpected(
        Error("connection to " + addr->Unmap().String() + " blocked: private/reserved address",
              kFetchRefusedByGuard));
  }
  return {};
}

}  // namespace tessaron
