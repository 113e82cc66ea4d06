#include "platform/net/host_port.h"

#include <string>

namespace platform::net {

std::expected<HostPort, Error> SplitHostPort(std::string_view hostport) {
  const auto fail = [hostport](std::string_view why) {
    return std::unexpected(Error("address " + std::string(hostport) + ": " + std::string(why)));
  };
  const std::size_t colon = hostport.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string_view host;
  // Where a stray bracket is looked for: past the ones that enclose the host.
  std::size_t open_from = 0;
  std::size_t close_from = 0;
  if (hostport.front() == '[') {
    const std::size_t end = hostport.find(']');
    if (end == std::string_view::npos) return fail("missing ']' in address");
    if (end + 1 == hostport.size()) return fail("missing port in address");
    if (end + 1 != colon) {
      return fail(hostport[end + 1] == ':' ? "too many colons in address"
                                           : "missing port in address");
    }
    host = hostport.substr(1, end - 1);
    open_from = 1;
    close_from = end + 1;
  } else {
    host = hostport.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return fail("too many colons in address");
  }
  if (hostport.find('[', open_from) != std::string_view::npos) {
    return fail("unexpected '[' in address");
  }
  if (hostport.find(']', close_from) != std::string_view::npos) {
    return fail("unexpected ']' in address");
  }
  return HostPort{host, hostport.substr(colon + 1)};
}

}  // namespace platform::net
