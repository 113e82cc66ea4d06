#include "pelorid/pages/handlers.h"

#include <unistd.h>

#include "pelorid/pages/assets.h"
#include "pelorid/pages/page_info.h"
#include "pelorid/pages/templates.h"
#include "pelorid/params/client_address.h"
#include "pelorid/params/demo_url.h"
#include "pelorid/params/formats.h"
#include "pelorid/reply/cache_control.h"
#include "pelorid/reply/limited.h"
#include "platform/http/content/serve_content.h"
#include "platform/http/reply.h"

namespace pelorid {

namespace {

using platform::http::Request;
using platform::http::ResponseWriter;

// Renders page `file` (both the asset and the template's name) or abandons the request.
void renderPage(const server& srv, ResponseWriter& w, const Request& r, std::string_view file,
                int status, const platform::tmpl::Value& data) {
  auto tmpl = templateFromAsset(srv.perRequest.assetsFromDisk(), file, file);
  if (!tmpl) {
    abandonRequest(w, r, tmpl.error());
    return;
  }
  renderHTMLTemplate(w, status, **tmpl, data, *srv.log);
}

boost::asio::awaitable<void> serveAssetFile(std::string name, std::chrono::nanoseconds maxAge,
                                            bool fromDisk, ResponseWriter& w, Request& r) {
  auto tree = assetFS(fromDisk);
  if (!tree) {
    abandonRequest(w, r, tree.error());
    co_return;
  }
  auto file = (*tree)->ReadFile(name);
  if (!file) {
    abandonRequest(w, r, file.error());
    co_return;
  }
  addCacheControl(w, maxAge);
  platform::http::ServeContent(w, r, file->name, file->modTime, file->content);
}

}  // namespace

void abandonRequest(ResponseWriter& w, const Request& r, const platform::Error& why) {
  std::string line = "http: abandoned request from " + r.remoteAddr + ": " + r.method + " " +
                     r.target + ": " + why.message() + "\n";
  // One write, so the line does not mix with others.
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  w.Abort();
}

boost::asio::awaitable<void> indexHandler(const server& srv, ResponseWriter& w, Request& r) {
  if (!r.path.empty() && r.path != "/") {
    renderPage(srv, w, r, "not_found.html", 404, platform::tmpl::Value());
    co_return;
  }
  pageInfo page;
  page.DemoSites = srv.demoSites;
  renderPage(srv, w, r, "index.html", 200, pageValue(std::move(page)));
}

boost::asio::awaitable<void> iconsHandler(const server& srv, ResponseWriter& w, Request& r) {
  auto url = demoURLFromRequest(srv, r);
  if (!url) {
    pageInfo page;
    page.URL = r.FormValue("url");
    page.Error = url.error();
    page.DemoSites = srv.demoSites;
    renderPage(srv, w, r, "icons.html", 400, pageValue(std::move(page)));
    co_return;
  }
  if (url->empty()) {
    platform::http::Redirect(w, r, "/", 302);
    co_return;
  }

  tessaron::IconFinder finder = srv.newIconFinder();
  finder.FormatsAllowed = formatsFromRequest(r);
  finder.ClientAddress = clientReader(srv, r);
  auto fetch = finder.FetchIcons(*url);
  tessaron::FetchResult result = co_await std::move(fetch);

  pageInfo page;
  page.URL = url->Written();
  page.DemoSites = srv.demoSites;
  if (r.FormValue("explain") == "true") page.Dropped = finder.Dropped();
  if (!result) {
    page.Error = std::move(result.error());
    int status = 404;
    if (const auto limit = finder.Limited()) {
      addRetryAfter(w, *limit);
      status = limitedStatus(*limit);
    }
    renderPage(srv, w, r, "icons.html", status, pageValue(std::move(page)));
    co_return;
  }
  if (result->icons.empty()) {
    page.Error = platform::Error("this poor site has no icons at all :-(");
    renderPage(srv, w, r, "icons.html", 404, pageValue(std::move(page)));
    co_return;
  }
  page.Icons = std::move(result->icons);
  addCacheControl(w, srv.cacheDuration);
  renderPage(srv, w, r, "icons.html", 200, pageValue(std::move(page)));
}

RouteHandler serveAsset(std::string name, std::chrono::nanoseconds maxAge) {
  return [name = std::move(name), maxAge](const server& srv, ResponseWriter& w, Request& r) {
    return serveAssetFile(name, maxAge, srv.perRequest.assetsFromDisk(), w, r);
  };
}

}  // namespace pelorid
