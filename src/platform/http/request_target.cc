/*
 * Splits a request target into authority, query and path by narrowing one view of it from both
 * ends. The query is cut first, then the authority, and what remains is decoded as the path.
 */
#include "platform/http/request_target_internal.h"
#include "platform/http/url_internal.h"

namespace platform::http::internal {

bool ParseRequestTarget(Request& r, std::string& authority) {
  std::string_view rest = r.target;
  authority.clear();
  if (rest.empty()) return false;
  if (rest == "*") {
    r.rawPath = "*";
    r.path = "/";
    return true;
  }

  bool has_authority = false;
  bool opaque = false;
  if (r.method == "CONNECT" && rest.front() != '/') {
    has_authority = true;  // "host:port"
  } else if (rest.front() != '/') {
    int scheme = SchemeLength(rest);
    if (scheme <= 0) return false;
    rest.remove_prefix(scheme + 1);
    has_authority = rest.starts_with("//");
    if (has_authority) rest.remove_prefix(2);
    opaque = !has_authority && !rest.starts_with('/');  // "scheme:opaque" names no path
  }

  if (auto q = rest.find('?'); q != std::string_view::npos) {
    r.rawQuery.assign(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (has_authority) {
    auto slash = rest.find('/');
    std::string_view host_port = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (!ValidAuthority(host_port)) return false;
    // Drops user information: "u@h:80" leaves "h:80".
    if (auto at = host_port.rfind('@'); at != std::string_view::npos) {
      host_port.remove_prefix(at + 1);
    }
    authority.assign(host_port);
  }
  if (opaque) rest = {};

  auto path = PathUnescape(rest);
  if (!path) return false;
  r.rawPath.assign(rest);
  // rawPath stays empty here, while path becomes "/".
  r.path = path->empty() ? std::string("/") : std::move(*path);
  return true;
}

}  // namespace platform::http::internal
