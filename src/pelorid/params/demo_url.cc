#include "pelorid/params/demo_url.h"

#include <algorithm>

#include "pelorid/params/requested_host.h"
#include "platform/text/space.h"

namespace pelorid {

std::expected<std::string, platform::Error> demoURLFromRequest(const server& srv,
                                                               const platform::http::Request& r) {
  std::string url(platform::text::TrimUnicodeSpace(r.FormValue("url")));
  if (url.empty() || srv.demoSites.empty()) return url;
  auto host = normalizeRequestedHost(url);
  if (!host) return std::unexpected(platform::Error("need a valid demo site URL or hostname"));
  if (std::find(srv.demoSites.begin(), srv.demoSites.end(), *host) == srv.demoSites.end()) {
    std::string sites;
    for (const std::string& site : srv.demoSites) {
      if (!sites.empty()) sites += ", ";
      sites += site;
    }
    return std::unexpected(platform::Error("this demo only supports these sites: " + sites));
  }
  return url;
}

}  // namespace pelorid
