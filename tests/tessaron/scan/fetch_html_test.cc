#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/handler.h"
#include "scan_test_util.h"
#include "support/run_sync.h"
#include "support/test_server.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/fetch/guard.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/fetch/transport.h"
#include "tessaron/scan/scan.h"

namespace tessaron {
namespace {

using Links = std::vector<std::string>;
using test_support::RunSync;

constexpr std::int64_t kMaxBody = 10485760;

struct Reply {
  int status = 200;
  std::string contentType = "text/html";
  std::string body;
  std::string location;
};
using Routes = std::map<std::string, Reply, std::less<>>;

boost::asio::awaitable<void> serveRoutes(std::shared_ptr<const Routes> routes,
                                         platform::http::ResponseWriter& w,
                                         platform::http::Request& r) {
  const auto it = routes->find(r.path);
  if (it == routes->end()) {
    w.header().Set("Content-Type", "text/html");
    w.WriteHeader(404);
    (void)w.Write("<html><head><link rel=icon href=/404.png></head></html>");
    co_return;
  }
  const Reply& reply = it->second;
  w.header().Set("Content-Type", reply.contentType);
  if (!reply.location.empty()) w.header().Set("Location", reply.location);
  w.WriteHeader(reply.status);
  if (!reply.body.empty()) (void)w.Write(reply.body);
}

boost::asio::awaitable<std::expected<std::vector<platform::net::Addr>, platform::Error>> noLookup(
    std::string host) {
  co_return std::unexpected(platform::Error("lookup " + host + ": not in this test"));
}

class NullLogger : public Logger {
 public:
  void LogError(const platform::Error&) override {}
  void LogResponse(const Request&, const Response*, std::chrono::nanoseconds,
                   const platform::Error*) override {}
};

// A fixture server on 127.0.0.1 and a guarded client whose policy lets that address through,
// as a deployment's ALLOW_PRIVATE_NETWORKS would.
class FetchHTMLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto policy = AddressPolicy::Parse("127.0.0.1/32");
    ASSERT_TRUE(policy);
    auto transport = NewGuardedTransport(*policy);
    ASSERT_TRUE(transport) << transport.error().message();
    transport_ = *transport;
    client_ = NewHTTPClient(
        std::make_shared<const httpTransport>(transport_, std::string(kDefaultUserAgent)),
        kClientTimeout, [](std::string host) { return noLookup(host); });
  }

  void Serve(Routes routes) {
    auto shared = std::make_shared<const Routes>(std::move(routes));
    server_ = std::make_unique<test_support::TestServer>(
        [shared](platform::http::ResponseWriter& w, platform::http::Request& r) {
          return serveRoutes(shared, w, r);
        });
  }

  std::expected<Page, platform::Error> Fetch(std::string_view path,
                                             std::int64_t maxBody = kMaxBody) {
    auto fetcher =
        std::make_shared<const GuardedFetcher>(client_, std::make_shared<NullLogger>(), maxBody);
    return RunSync(fetchHTML(fetcher, server_->Url(path)));
  }

  std::string Url(std::string_view path) const { return server_->Url(path); }

  std::shared_ptr<GuardedTransport> transport_;
  std::shared_ptr<HTTPClient> client_;
  std::unique_ptr<test_support::TestServer> server_;
};

// Pages in several encodings, each announced differently; the icon's path holds non-ASCII
// text, so a wrong choice of encoding shows as a different URL.
TEST_F(FetchHTMLTest, ConvertsPagesToUTF8) {
  struct {
    std::string_view fixture, contentType, wantPath;
  } cases[] = {
      // No declaration and bytes that are not UTF-8: windows-1252.
      {"windows1252.html", "text/html", "/ic%C3%B4ne.png"},
      // Declared by a meta element only.
      {"shift_jis.html", "text/html", "/%E3%82%A2%E3%82%A4%E3%82%B3%E3%83%B3.png"},
      // The byte-order mark beats the header's charset.
      {"utf8_bom.html", "text/html; charset=windows-1252", "/caf%C3%A9.png"},
      // A meta declaration finds UTF-8 that first shows after the first 1024 bytes.
      {"utf8_meta.html", "text/html", "/na%C3%AFve.png"},
  };
  Routes routes;
  for (const auto& c : cases) {
    const std::string body = test_support::ReadFixture(c.fixture);
    ASSERT_FALSE(body.empty()) << c.fixture;
    routes["/" + std::string(c.fixture)] = Reply{200, std::string(c.contentType), body, ""};
  }
  Serve(std::move(routes));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto page = Fetch("/" + std::string(c.fixture));
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(page->url.String(), Url("/" + std::string(c.fixture)));
    EXPECT_FALSE(page->html.starts_with("\xEF\xBB\xBF"));
    auto links = findIconLinks(page->url, page->html);
    ASSERT_TRUE(links);
    EXPECT_TRUE(std::find(links->begin(), links->end(), Url(c.wantPath)) != links->end())
        << ::testing::PrintToString(*links);
  }
}

// After a redirect the final URL is the page URL, so relative links count from the page's
// real directory.
TEST_F(FetchHTMLTest, PageURLIsTheURLAfterRedirects) {
  Serve({
      {"/", Reply{302, "text/html", "", "/blog/index.html"}},
      {"/blog/index.html",
       Reply{200, "text/html; charset=utf-8", "<link rel=icon href=img/i.png>", ""}},
  });
  auto page = Fetch("/");
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->url.String(), Url("/blog/index.html"));
  auto links = findIconLinks(page->url, page->html);
  ASSERT_TRUE(links);
  EXPECT_EQ(*links, (Links{Url("/apple-touch-icon-precomposed.png"), Url("/apple-touch-icon.png"),
                           Url("/blog/img/i.png"), Url("/favicon.ico")}));
}

// Every failure is an error for the caller, which then falls back to the default paths; the
// links of an error page are never taken.
TEST_F(FetchHTMLTest, Failures) {
  Serve({
      {"/not-modified", Reply{304, "text/html", "", ""}},
      {"/empty", Reply{200, "text/html", "", ""}},
      {"/big", Reply{200, "text/html", std::string(200, 'x'), ""}},
  });
  struct {
    std::string_view path;
    std::int64_t maxBody;
    std::string_view want;
  } cases[] = {
      {"/missing", kMaxBody, "tessaron: not found"},
      {"/not-modified", kMaxBody, "tessaron: not found"},
      {"/empty", kMaxBody, "tessaron: empty response"},
      {"/big", 200, "body too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto page = Fetch(c.path, c.maxBody);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), c.want);
  }
  auto fallback = defaultIconURLs(Url("/missing"));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(*fallback, (Links{Url("/favicon.ico"), Url("/apple-touch-icon.png"),
                              Url("/apple-touch-icon-precomposed.png")}));
}

// The production policy refuses the loopback fixture before anything is sent.
TEST_F(FetchHTMLTest, GuardStillApplies) {
  Serve({{"/", Reply{200, "text/html", "<p>hi</p>", ""}}});
  auto transport = NewGuardedTransport(AddressPolicy());
  ASSERT_TRUE(transport);
  auto guarded = NewHTTPClient(
      std::make_shared<const httpTransport>(*transport, std::string(kDefaultUserAgent)),
      kClientTimeout, [](std::string host) { return noLookup(host); });
  auto fetcher =
      std::make_shared<const GuardedFetcher>(guarded, std::make_shared<NullLogger>(), kMaxBody);
  auto page = RunSync(fetchHTML(fetcher, Url("/")));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "private ip address disallowed");
}

}  // namespace
}  // namespace tessaron
