#include "tessaron/fetch/pinned_hosts.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/text/split.h"

namespace tessaron {

using platform::Error;
using platform::net::Addr;

namespace {

bool isLoopback(const Addr& a) {
  const Addr plain = a.Unmap();
  if (plain.Is4()) return plain[0] == 127;
  return plain == *Addr::Parse("::1");
}

using Entries = std::vector<PinnedHostsForTest::Entry>;

boost::asio::awaitable<std::expected<std::vector<Addr>, Error>> pinnedAnswer(Addr address) {
  co_return std::vector<Addr>{address};
}

}  // namespace

std::expected<PinnedHostsForTest, Error> PinnedHostsForTest::Parse(std::string_view list) {
  PinnedHostsForTest pinned;
  for (const std::string_view entry : platform::text::SplitView(list, ',')) {
    if (entry.empty()) continue;
    const auto invalid = [entry] {
      return std::unexpected(Error("invalid pinned host \"" + std::string(entry) + "\""));
    };
    const std::size_t first = entry.find(':');
    if (first == std::string_view::npos) return invalid();
    const std::size_t second = entry.find(':', first + 1);
    if (second == std::string_view::npos) return invalid();
    const std::string_view name = entry.substr(0, first);
    const std::string_view port = entry.substr(first + 1, second - first - 1);
    std::string_view address = entry.substr(second + 1);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
      address = address.substr(1, address.size() - 2);
    }
    const auto addr = Addr::Parse(address);
    if (name.empty() || port.empty() || !addr ||
        !std::all_of(port.begin(), port.end(), platform::text::IsAsciiDigit)) {
      return invalid();
    }
    if (!isLoopback(*addr)) {
      return std::unexpected(
          Error("pinned host \"" + std::string(entry) + "\" is not a loopback address"));
    }
    pinned.entries_.push_back({std::string(name), std::string(port), *addr});
  }
  return pinned;
}

std::vector<std::string> PinnedHostsForTest::TransferEntries() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) {
    // Parse removed the brackets, so they are put back around an address that is not IPv4.
    const std::string address =
        e.address.Is4() ? e.address.String() : "[" + e.address.String() + "]";
    out.push_back(e.name + ":" + e.port + ":" + address);
  }
  return out;
}

HostResolver PinnedHostsForTest::Resolver(HostResolver fallback) const {
  auto entries = std::make_shared<const Entries>(entries_);
  return [entries, fallback = std::move(fallback)](std::string host) {
    for (const auto& e : *entries) {
      if (platform::text::EqualFoldAscii(e.name, host)) return pinnedAnswer(e.address);
    }
    return fallback(std::move(host));
  };
}

}  // namespace tessaron
