#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/net/ip.h"
#include "tessaron/fetch/guard.h"

namespace tessaron {

// Host names pinned to loopback addresses, so that end-to-end tests can reach their fixture
// sites under names of their own (international names, names that begin like an IPv4 address)
// without a name server. Only loopback addresses can be pinned, and the guard still checks them
// like any resolved address, so pinning never lets a request through that the address policy
// refuses. Immutable; safe for concurrent use.
class PinnedHostsForTest {
 public:
  struct Entry {
    std::string name;  // ASCII, as the host check sees it after IDNA conversion
    std::string port;
    platform::net::Addr address;
  };

  // Parses comma-separated "name:port:address" entries; an IPv6 address is written in
  // brackets. Empty text gives no entries. Fails with `invalid pinned host "<entry>"` for an
  // entry of another form and `pinned host "<entry>" is not a loopback address` for an address
  // outside 127.0.0.0/8 and ::1.
  static std::expected<PinnedHostsForTest, platform::Error> Parse(std::string_view list);

  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

  // The entries in the form libcurl pins names with ("name:port:address").
  std::vector<std::string> TransferEntries() const;

  // A resolver that answers pinned names (compared without regard to ASCII case) with their
  // address and asks `fallback` for every other name.
  HostResolver Resolver(HostResolver fallback) const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace tessaron
