#include "pelorid/params/client_address.h"

#include <optional>
#include <string_view>
#include <vector>

#include "platform/net/host_port.h"
#include "platform/net/ip.h"
#include "platform/text/space.h"

namespace pelorid {
namespace {

using platform::net::Addr;

// The address of "ip:port" or "[ip]:port".
std::optional<Addr> peerAddress(std::string_view remote) {
  const auto split = platform::net::SplitHostPort(remote);
  if (!split) return std::nullopt;
  return Addr::Parse(split->host);
}

// The entry a proxy appended last: the last element of the last header line.
std::optional<Addr> lastForwardedFor(const platform::http::Request& r) {
  const std::vector<std::string> lines = r.header.Values("X-Forwarded-For");
  if (lines.empty()) return std::nullopt;
  std::string_view last = lines.back();
  if (const auto comma = last.rfind(','); comma != std::string_view::npos) {
    last = last.substr(comma + 1);
  }
  return Addr::Parse(platform::text::TrimUnicodeSpace(last));
}

bool trusted(const server& srv, const Addr& peer) {
  for (const platform::net::Prefix& p : srv.trustedProxies) {
    if (p.Contains(peer)) return true;
  }
  return false;
}

}  // namespace

std::string clientAddress(const server& srv, const platform::http::Request& r) {
  const std::optional<Addr> peer = peerAddress(r.remoteAddr);
  if (!peer) return "";
  const Addr client = peer->Unmap();
  if (trusted(srv, client)) {
    if (const std::optional<Addr> forwarded = lastForwardedFor(r)) {
      return forwarded->Unmap().String();
    }
  }
  return client.String();
}

tessaron::ClientReader clientReader(const server& srv, const platform::http::Request& r) {
  return [srv = &srv, r = &r] { return clientAddress(*srv, *r); };
}

}  // namespace pelorid
