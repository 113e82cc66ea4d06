#include "pages_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pelorid/routes/routes.h"
#include "tessaron/options.h"
#include "tessaron/tessaron.h"

namespace test_support {

namespace {

// Width and height are both `size`, and the byte count follows from it, so a 180 px icon reports
// 280 bytes. The hash is 40 letters long but the same for every icon, so it can't tell two of them
// apart.
tessaron::Icon MakeIcon(std::string url, std::int64_t size, std::string format) {
  tessaron::Icon icon;
  icon.URL = std::move(url);
  icon.Width = icon.Height = size;
  icon.Format = std::move(format);
  icon.Bytes = 100 + size;
  icon.Sha1sum = std::string(40, 'a');
  return icon;
}

// Both strings are taken by value because a coroutine keeps its parameters in its own frame, where
// they outlast the caller's arguments. The host is matched as a substring, so a scheme, port or
// path around it changes nothing. An unmatched site falls through to an empty but successful
// result.
boost::asio::awaitable<tessaron::FetchResult> discover(std::string iconBase, std::string siteURL) {
  tessaron::FoundIcons result;
  if (siteURL.find("icons.example") != std::string::npos) {
    result.icons = FixtureIcons(iconBase);
  } else if (siteURL.find("hostile.example") != std::string::npos) {
    result.icons = {
        MakeIcon("javascript:alert(1)", 64, "png"),
        MakeIcon("http://hostile.example/a.png\"><script>alert(2)</script>", 48, "png"),
        MakeIcon("http://hostile.example/b.png' onerror='alert(3)", 32, "ico"),
    };
  } else if (siteURL.find("broken.example") != std::string::npos) {
    co_return std::unexpected(platform::Error(std::string(kDiscoveryError)));
  }
  co_return result;
}

}  // namespace

std::vector<tessaron::Icon> FixtureIcons(std::string_view base) {
  std::string b(base);
  return {MakeIcon(b + "/fixture/touch-180.png", 180, "png"),
          MakeIcon(b + "/fixture/icon-57.png", 57, "png"),
          MakeIcon(b + "/fixture/favicon-32.ico", 32, "ico")};
}

std::shared_ptr<pelorid::server> NewFixtureServer(std::vector<std::string> demoSites,
                                                  std::string iconBase) {
  auto srv = std::make_shared<pelorid::server>();
  srv->maxIconSize = 500;
  srv->cacheDuration = std::chrono::hours(720);
  srv->demoSites = std::move(demoSites);
  srv->hostOnlyDomains = {""};
  srv->tessaron = tessaron::New({tessaron::WithDiscoveryForTest([iconBase](tessaron::SiteURL site) {
    return discover(iconBase, std::string(site.String()));
  })});
  return srv;
}

void RegisterBrowseRoutes(platform::http::Router& router, std::shared_ptr<pelorid::server> srv,
                          platform::log::LineLogger& log) {
  using namespace pelorid;
  srv->log = &log;
  for (const Route& route : routeTable(/*browsePages=*/true, /*metricsPath=*/std::nullopt)) {
    if (route.group != RouteGroup::kBrowsePages) continue;
    auto ok = router.Handle(route.path, bindRoute(srv, route.handler));
    ASSERT_TRUE(ok.has_value()) << ok.error().message();
  }
}

Answer Fetch(const platform::http::Router& router, std::string_view target, std::string_view method,
             std::vector<std::pair<std::string, std::string>> headers) {
  platform::http::Request r = test_support::NewRequest(method, target);
  for (const auto& [k, v] : headers) r.header.Add(k, v);
  test_support::ResponseRecorder w(method == "HEAD");
  test_support::RunHandler(router.AsHandler(), w, r);
  return Answer{w.code(), w.sent_header(), w.body(), w.aborted()};
}

int Count(std::string_view text, std::string_view needle) {
  int n = 0;
  // Each search resumes behind the previous match, so overlapping matches count once: "aa" occurs
  // twice in "aaaa". The needle must not be empty, since its length is what moves the search
  // forward.
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace test_support
