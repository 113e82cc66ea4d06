#include "pelorid/params/demo_url.h"

#include "pelorid/params/requested_host.h"
#include "platform/text/list.h"

namespace pelorid {

std::expected<tessaron::SiteURL, platform::Error> demoURLFromRequest(
    const server& srv, const platform::http::Request& r) {
  tessaron::SiteURL site = tessaron::SiteURL::Read(r.FormValue("url"));
  if (site.empty() || srv.demoSites.empty()) return site;
  // The check judges the URL that discovery will fetch, not another reading of the text.
  const std::expected<std::string, platform::Error> host =
      site.URL() ? normalizedHostOf(*site.URL()) : std::unexpected(site.URL().error());
  if (!host) return std::unexpected(platform::Error("need a valid demo site URL or hostname"));
  if (!platform::text::Contains(srv.demoSites, *host)) {
    std::string sites;
    for (const std::string& demo : srv.demoSites) {
      if (!sites.empty()) sites += ", ";
      sites += demo;
    }
    return std::unexpected(platform::Error("this demo only supports these sites: " + sites));
  }
  return site;
}

}  // namespace pelorid
