#include "pelorid/icon/icon_handler.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelorid/environment/environment.h"
#include "pelorid/environment/per_request.h"
#include "pelorid/render_cache/ready_cache.h"
#include "render/pool/render_pool.h"
#include "support/fetch_fakes.h"
#include "support/hostile_corpus.h"
#include "support/image_builder.h"
#include "support/raw_client.h"
#include "support/response_recorder.h"
#include "support/test_server.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/transport.h"
#include "tessaron/options.h"

namespace pelorid {
namespace {

using platform::http::Request;
using platform::http::ResponseWriter;
using tessaron::FetchResult;
using tessaron::FoundIcons;
using tessaron::Icon;

// 30 days of 86400 seconds, the same span as the 720 hours that MakeServer sets.
constexpr std::string_view kMonth = "max-age=2592000";

// A solid 16 x 16 PNG of one colour.
std::string SolidPng(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  test_support::PngLayout png;
  png.width = png.height = 16;
  png.color_type = 2;
  std::string row;
  for (int x = 0; x < 16; ++x) {
    row += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  }
  png.rows.assign(16, row);
  return test_support::Png(png);
}

// Without `bytes` the icon has a URL and a size but no image data. The handler then has no pixels
// to take a colour from, which is why such icons lead to letter paths without a colour.
Icon MakeIcon(std::string url, std::int64_t edge, std::string format = "png",
              std::string bytes = "") {
  Icon icon;
  icon.URL = std::move(url);
  icon.Width = icon.Height = edge;
  icon.Format = std::move(format);
  // Has to come before the next line, which moves the string away.
  icon.Bytes = static_cast<std::int64_t>(bytes.size());
  if (!bytes.empty()) icon.ImageData = std::make_shared<const std::string>(std::move(bytes));
  return icon;
}

// What discovery answers, shared with the server threads that run the handler.
struct FakeDiscovery {
  // Guards both fields below, since the test thread sets the result and a server thread may read
  // it.
  std::mutex mu;
  FetchResult result;
  std::vector<std::string> sites;

  void Set(FetchResult r) {
    std::lock_guard lock(mu);
    result = std::move(r);
  }
};

// A coroutine that takes its arguments by value, so its frame owns them however late it is
// resumed. It has no co_await, so the lock is never held across a suspension. The result is copied
// out and stays in place for the next request.
boost::asio::awaitable<FetchResult> discover(std::shared_ptr<FakeDiscovery> fake,
                                             std::string siteURL) {
  std::lock_guard lock(fake->mu);
  fake->sites.push_back(std::move(siteURL));
  co_return fake->result;
}

// Replaces name resolution in the client: every name fails, so no test depends on a real resolver
// or reaches a real site.
boost::asio::awaitable<std::expected<std::vector<platform::net::Addr>, platform::Error>> noLookup(
    std::string host) {
  co_return std::unexpected(platform::Error("lookup " + host + ": no such host"));
}

// A guarded client that checks addresses under `allowed` (CIDR prefixes; empty: the
// production policy, which refuses loopback).
std::shared_ptr<tessaron::HTTPClient> MakeClient(std::string_view allowed) {
  auto policy = tessaron::AddressPolicy::Parse(allowed);
  EXPECT_TRUE(policy.has_value());
  auto transport = tessaron::NewGuardedTransport(policy.value_or(tessaron::AddressPolicy()));
  EXPECT_TRUE(transport.has_value());
  return tessaron::NewHTTPClient(
      std::make_shared<const tessaron::httpTransport>(*transport, "icon-test/1.0"),
      tessaron::kClientTimeout, noLookup);
}

class IconHandlerTest : public ::testing::Test {
 protected:
  // A server record as start-up makes it with the default settings, over `client`.
  std::shared_ptr<server> MakeServer(std::shared_ptr<tessaron::HTTPClient> client) {
    auto srv = std::make_shared<server>();
    srv->maxIconSize = 500;
    srv->cacheDuration = std::chrono::hours(720);
    srv->hostOnlyDomains = {""};
    srv->perRequest = PerRequestSettings(env_);
    srv->tessaron =
        tessaron::New({tessaron::WithHTTPClient(std::move(client)),
                       tessaron::WithDiscoveryForTest([fake = fake_](tessaron::SiteURL site) {
                         return discover(fake, std::string(site.String()));
                       }),
                       tessaron::WithLoggerForTest(log_)});
    return srv;
  }

  std::shared_ptr<FakeDiscovery> fake_ = std::make_shared<FakeDiscovery>();
  std::shared_ptr<test_support::RecordingLogger> log_ =
      std::make_shared<test_support::RecordingLogger>();
  // SERVER_MODE and DISABLE_LETTER_FALLBACK are read at each request; every test starts
  // without them.
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();

  // Sets `name` for the requests that follow (unset: nullopt).
  void SetSetting(const char* name, const std::optional<std::string>& value) {
    if (value) {
      env_->Set(name, *value);
    } else {
      env_->Unset(name);
    }
  }
};

struct Answer {
  int status = 0;
  std::string location;
  // Every value of the header, so that a missing one and a repeated one both differ from the
  // expected single entry.
  std::vector<std::string> cacheControl;
  std::string contentType;
  std::string body;
};

// Runs the handler without a socket, so Location is read as the handler wrote it and no client
// follows the redirect.
Answer Serve(const server& srv, std::string_view target) {
  test_support::ResponseRecorder w;
  Request r = test_support::NewRequest("GET", target);
  test_support::RunHandler(
      [&srv](ResponseWriter& rw, Request& rr) { return iconHandler(srv, rw, rr); }, w, r);
  return {w.code(), w.sent_header().Get("Location"), w.sent_header().Values("Cache-Control"),
          w.sent_header().Get("Content-Type"), w.body()};
}

using Cache = std::vector<std::string>;

TEST_F(IconHandlerTest, RefusesBadRequestsWithoutCaching) {
  // The production address policy will do here, because no case should get as far as a site.
  auto srv = MakeServer(MakeClient(""));
  auto demo = MakeServer(MakeClient(""));
  demo->demoSites = {"example.com", "example.org"};
  // Sizes read as minimum..perfect..maximum: 100..50..200 fails because its perfect size is below
  // its minimum, and 600 because it exceeds the 500 of MakeServer. The demo message lists
  // demoSites in order, joined by a comma and a space.
  struct {
    const server* srv;
    std::string_view target;
    std::string_view error;
  } cases[] = {
      {srv.get(), "/icon", "need url parameter"},
      {srv.get(), "/icon?url=%20%09&size=120", "need url parameter"},
      // "url" is looked at before "size".
      {srv.get(), "/icon?size=120", "need url parameter"},
      {srv.get(), "/icon?url=example.com", "bad size parameter"},
      {srv.get(), "/icon?url=example.com&size=", "bad size parameter"},
      {srv.get(), "/icon?url=example.com&size=0..10", "bad size parameter"},
      {srv.get(), "/icon?url=example.com&size=100..50..200", "bad size parameter"},
      {srv.get(), "/icon?url=example.com&size=600", "bad size parameter"},
      {srv.get(), "/icon?url=example.com&size=abc", "bad size parameter"},
      {demo.get(), "/icon?url=other.org&size=120",
       "this demo only supports these sites: example.com, example.org"},
      {demo.get(), "/icon?url=http://&size=120", "need a valid demo site URL or hostname"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Answer a = Serve(*c.srv, c.target);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "{\"error\":\"" + std::string(c.error) + "\"}\n");
    EXPECT_EQ(a.contentType, "application/json");
    // No Cache-Control header at all, so a refusal is not given the month that good answers get.
    EXPECT_EQ(a.cacheControl, Cache{});
  }
  // None of them went looking for icons.
  EXPECT_TRUE(fake_->sites.empty());
}

TEST_F(IconHandlerTest, RedirectsToTheBestIconOrAFallback) {
  auto srv = MakeServer(MakeClient(""));
  const std::string gold = SolidPng(0xEF, 0xC2, 0x5D);
  const std::vector<Icon> small = {MakeIcon("https://example.com/16.png", 16, "png", gold)};
  const std::vector<Icon> fitting = {MakeIcon("https://example.com/180.png", 180),
                                     MakeIcon("https://example.com/120.png", 120),
                                     MakeIcon("https://example.com/16.png", 16)};
  const std::vector<Icon> withSvg = {MakeIcon("https://example.com/i.svg", 9999, "svg"),
                                     MakeIcon("https://example.com/16.png", 16)};
  const FetchResult unreachable =
      std::unexpected(platform::Error("Get \"http://example.com\": refused"));
  struct {
    std::string_view name;
    FetchResult found;
    std::string_view target;
    std::optional<std::string> disableLetters;
    std::string_view location;  // "" for the 204 answer
  } cases[] = {
      {"icon in range",
       FoundIcons{fitting},
       "/icon?url=example.com&size=80..120..200",
       {},
       "https://example.com/120.png"},
      {"single size",
       FoundIcons{fitting},
       "/icon?url=example.com&size=120",
       {},
       "https://example.com/120.png"},
      {"unreachable site: letter, perfect size, no colour",
       unreachable,
       "/icon?url=example.com&size=120",
       {},
       "/lettericons/E-120.png"},
      {"letter of the trimmed site",
       unreachable,
       "/icon?url=+shop.example.com+&size=64",
       {},
       "/lettericons/E-64.png"},
      {"client's colour",
       unreachable,
       "/icon?url=example.com&size=120&fallback_icon_color=ff0000",
       {},
       "/lettericons/E-120-ff0000.png"},
      {"malformed colour ignored",
       unreachable,
       "/icon?url=example.com&size=120&fallback_icon_color=zz",
       {},
       "/lettericons/E-120.png"},
      {"svg letter only when asked for by name",
       unreachable,
       "/icon?url=example.com&size=120&formats=png,svg",
       {},
       "/lettericons/E.svg"},
      {"' svg' is not svg",
       unreachable,
       "/icon?url=example.com&size=120&formats=png,%20svg",
       {},
       "/lettericons/E-120.png"},
      {"colour of the site's icons",
       FoundIcons{small},
       "/icon?url=example.com&size=120",
       {},
       "/lettericons/E-120-efc25d.png"},
      {"site's colour wins over the client's",
       FoundIcons{small},
       "/icon?url=example.com&size=120&fallback_icon_color=ff0000",
       {},
       "/lettericons/E-120-efc25d.png"},
      // The colour comes from every icon found, also those of formats the client excluded.
      {"colour ignores formats",
       FoundIcons{small},
       "/icon?url=example.com&size=120&formats=svg",
       {},
       "/lettericons/E-efc25d.svg"},
      {"svg not among the default formats",
       FoundIcons{withSvg},
       "/icon?url=example.com&size=120",
       {},
       "/lettericons/E-120.png"},
      {"svg fits any range when accepted",
       FoundIcons{withSvg},
       "/icon?url=example.com&size=120&formats=svg,png",
       {},
       "https://example.com/i.svg"},
      {"fallback url exactly as given",
       unreachable,
       "/icon?url=example.com&size=120&fallback_icon_url="
       "https%3A%2F%2Fcdn.example.net%2Fx.png%3Fa%3D1%26b%3D2",
       {},
       "https://cdn.example.net/x.png?a=1&b=2"},
      {"relative fallback url resolved against the path",
       unreachable,
       "/icon?url=example.com&size=120&fallback_icon_url=other.png",
       {},
       "/other.png"},
      {"fallback url before disabled letters", unreachable,
       "/icon?url=example.com&size=120&fallback_icon_url=https://cdn.example.net/x.png", "true",
       "https://cdn.example.net/x.png"},
      {"letters disabled", unreachable, "/icon?url=example.com&size=120", "true", ""},
      {"letters disabled only by exactly true", unreachable, "/icon?url=example.com&size=120",
       "TRUE", "/lettericons/E-120.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->Set(c.found);
    SetSetting("DISABLE_LETTER_FALLBACK", c.disableLetters);
    const Answer a = Serve(*srv, c.target);
    EXPECT_EQ(a.cacheControl, Cache{std::string(kMonth)});
    if (c.location.empty()) {
      EXPECT_EQ(a.status, 204);
      EXPECT_EQ(a.location, "");
      EXPECT_EQ(a.body, "");
    } else {
      EXPECT_EQ(a.status, 302);
      EXPECT_EQ(a.location, c.location);
    }
  }
}

TEST_F(IconHandlerTest, PassesSiteAndFormatsToTheFinder) {
  auto srv = MakeServer(MakeClient(""));
  // With "*" the site is cut to its host, so the path "/x" and the query "?y" must be gone from
  // what discovery sees.
  srv->hostOnlyDomains = {"*"};
  fake_->Set(FoundIcons{{MakeIcon("https://example.com/a.gif", 64, "gif"),
                         MakeIcon("https://example.com/b.png", 32, "png")}});
  // Only PNG accepted: the larger GIF is passed over. The site reaches discovery trimmed,
  // with a scheme, and cut to its host as the server's host-only list says.
  const Answer a = Serve(*srv, "/icon?url=%20example.com/x?y%20&size=16..32..64&formats=png");
  EXPECT_EQ(a.status, 302);
  EXPECT_EQ(a.location, "https://example.com/b.png");
  // One entry also shows that a single request runs discovery once.
  EXPECT_EQ(fake_->sites, std::vector<std::string>{"http://example.com"});
}

// Serves the files of a fixture site: "/icon.png" (200), "/missing.png" (404 with an image
// body), "/page.html" (200, a page with a script) and "/huge.png" (more than the core's body
// limit).
boost::asio::awaitable<void> serveFixture(std::shared_ptr<const std::string> png,
                                          std::shared_ptr<std::atomic<int>> hits, ResponseWriter& w,
                                          Request& r) {
  // Counted before the path is looked at, so a request for an unknown path shows up as well.
  // Atomic because the server runs this on a thread of its own.
  ++*hits;
  if (r.path == "/icon.png") {
    (void)w.Write(*png);
  } else if (r.path == "/missing.png") {
    // The body is a valid PNG, which leaves the status as the only reason to reject it.
    w.WriteHeader(404);
    (void)w.Write(*png);
  } else if (r.path == "/page.html") {
    w.header().Set("Content-Type", "text/html");
    (void)w.Write("<!doctype html><script>alert(document.cookie)</script>");
  } else if (r.path == "/huge.png") {
    const std::string chunk(1 << 20, 'x');
    // Runs from 0 to 10 inclusive and so writes 11 chunks of 1 MiB. Write results are ignored
    // because the reader may hang up once its limit is passed.
    for (int i = 0; i <= 10; ++i) (void)w.Write(chunk);
  } else {
    w.WriteHeader(500);
  }
  // Makes the function a coroutine; nothing else in it does.
  co_return;
}

class DownloadModeTest : public IconHandlerTest {
 protected:
  std::shared_ptr<const std::string> png_ =
      std::make_shared<const std::string>(SolidPng(0x20, 0x40, 0xF0));
  std::shared_ptr<std::atomic<int>> hits_ = std::make_shared<std::atomic<int>>(0);
  test_support::TestServer site_{[png = png_, hits = hits_](ResponseWriter& w, Request& r) {
    return serveFixture(png, hits, w, r);
  }};
  void SetUp() override { SetSetting("SERVER_MODE", "download"); }

  // Runs the handler behind a real server, so that the answer is what a client sees.
  test_support::Response Get(std::shared_ptr<const server> srv, const std::string& target) {
    // The lambda holds a share of srv, since iconHandler itself only receives a reference.
    test_support::TestServer front(
        [srv](ResponseWriter& w, Request& r) { return iconHandler(*srv, w, r); });
    // Waits well past the fetch client's own time limit, so the handler has answered (with a
    // redirect at worst) and its fetch has handed back to front's io_context before front, and
    // that context, goes.
    test_support::RawConnection conn(front.port(), 4 * tessaron::kClientTimeout);
    if (!conn.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) {
      return {};
    }
    auto responses = test_support::ParseResponses(conn.ReadResponses(1));
    if (responses.empty()) return {};
    return std::move(responses.front());
  }
};

TEST_F(DownloadModeTest, AnswersWithTheIconsBytes) {
  // Loopback has to be allowed here, or the guard would refuse the fixture site.
  auto srv = MakeServer(MakeClient("127.0.0.1/32"));
  struct {
    std::string_view name;
    std::string iconPath;
    std::string query;
  } cases[] = {
      {"fitting icon", "/icon.png", "&size=16"},
      {"fallback url downloaded too", "/nothing-here",
       "&size=120&fallback_icon_url=" + site_.Url("/icon.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The icon measures 16, so it fits size=16 but not size=120. In the second case the fallback
    // url is downloaded and "/nothing-here" is not.
    fake_->Set(FoundIcons{{MakeIcon(site_.Url(c.iconPath), 16)}});
    const test_support::Response got = Get(srv, "/icon?url=example.com" + c.query);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, *png_);
    EXPECT_EQ(got.header.Values("Cache-Control"), Cache{std::string(kMonth)});
    // The type of the format the bytes measured as, which the client may not second-guess.
    EXPECT_EQ(got.header.Get("Content-Type"), "image/png");
    EXPECT_EQ(got.header.Get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(got.header.Get("Location"), "");
  }
  // Every download went through the core's client and its fetch log.
  EXPECT_EQ(log_->Entries().size(), 2u);
}

TEST_F(DownloadModeTest, RedirectsWhenTheDownloadFails) {
  auto allowing = MakeServer(MakeClient("127.0.0.1/32"));
  auto production = MakeServer(MakeClient(""));
  // The server lives only inside the block below. Its URL is kept after it has gone, which leaves
  // a port with nobody listening.
  std::string closedPort;
  {
    test_support::TestServer gone(
        [](ResponseWriter&, Request&) -> boost::asio::awaitable<void> { co_return; });
    closedPort = gone.Url("/icon.png");
  }
  struct {
    std::string_view name;
    std::shared_ptr<server> srv;
    std::string iconURL;
    // Tells two kinds of failure apart: 0 means nothing was sent to the site, 1 means that the
    // answer was fetched and then rejected.
    int wantHits;
  } cases[] = {
      // The guard refuses loopback before anything is sent.
      {"private address refused", production, site_.Url("/icon.png"), 0},
      {"nothing listening", allowing, closedPort, 0},
      {"body over the limit", allowing, site_.Url("/huge.png"), 1},
      // What this service passes on is served from its own origin: only images go.
      {"upstream error status", allowing, site_.Url("/missing.png"), 1},
      {"not an image", allowing, site_.Url("/page.html"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *hits_ = 0;
    fake_->Set(FoundIcons{{MakeIcon(c.iconURL, 16)}});
    const test_support::Response got = Get(c.srv, "/icon?url=example.com&size=16");
    EXPECT_EQ(got.status, 302);
    // A failed download falls back to the icon's own URL, so the client can fetch it itself.
    EXPECT_EQ(got.header.Get("Location"), c.iconURL);
    EXPECT_EQ(got.header.Values("Cache-Control"), Cache{std::string(kMonth)});
    EXPECT_EQ(hits_->load(), c.wantHits);
  }
}

TEST_F(DownloadModeTest, ModeAndLetterFallbackStayRedirects) {
  auto srv = MakeServer(MakeClient("127.0.0.1/32"));
  fake_->Set(FoundIcons{{MakeIcon(site_.Url("/icon.png"), 16)}});
  {
    // Only the exact value switches download mode on.
    SetSetting("SERVER_MODE", "Download");
    const Answer a = Serve(*srv, "/icon?url=example.com&size=16");
    EXPECT_EQ(a.status, 302);
    EXPECT_EQ(a.location, site_.Url("/icon.png"));
    SetSetting("SERVER_MODE", "download");
  }
  // Nothing fits: the letter icon is this service's own and is never downloaded.
  const Answer a = Serve(*srv, "/icon?url=example.com&size=120");
  EXPECT_EQ(a.status, 302);
  EXPECT_EQ(a.location, "/lettericons/E-120.png");
  EXPECT_EQ(hits_->load(), 0);
}

// A full render queue is no site without icons: those refused are told to come back (503,
// "Retry-After", the error envelope), never given a letter icon as if it were the answer, and
// nothing is kept for them.
TEST_F(IconHandlerTest, AFullRenderQueueAnswers503) {
  auto srv = MakeServer(MakeClient(""));
  auto pool = render::RenderPool::Start({.helper = PELORID_RENDER_HELPER,
                                         .helpers = 1,
                                         .maxQueued = 1,
                                         .deadline = std::chrono::milliseconds(500)});
  ASSERT_TRUE(pool.has_value()) << pool.error().message();
  srv->renders = std::shared_ptr<render::RenderPool>(*std::move(pool));
  srv->readyIcons = std::make_shared<ReadyIconCache>(1 << 20);
  // A source that holds its helper until the deadline.
  const auto corpus = test_support::HostileCorpus("http://127.0.0.1:9");
  ASSERT_EQ(corpus[4].name, "CPU-heavy filters");
  fake_->Set(FoundIcons{{MakeIcon("https://example.com/slow.svg", 9999, "svg", corpus[4].bytes)}});

  constexpr int kRequests = 4;
  std::vector<test_support::ResponseRecorder> answers(kRequests);
  std::vector<Request> requests;
  for (int i = 0; i < kRequests; ++i) {
    requests.push_back(test_support::NewRequest(
        "GET", "/icon?url=example.com&formats=svg&output=png&size=" + std::to_string(40 + i)));
  }
  boost::asio::io_context io;
  for (int i = 0; i < kRequests; ++i) {
    boost::asio::co_spawn(io, iconHandler(*srv, answers[i], requests[i]), boost::asio::detached);
  }
  io.run();
  int refused = 0;
  for (auto& a : answers) {
    if (a.code() == 200) {
      // The slow source ran out of time: the letter icon stands in.
      EXPECT_EQ(a.sent_header().Get("Content-Type"), "image/png");
      continue;
    }
    ++refused;
    EXPECT_EQ(a.code(), 503);
    EXPECT_EQ(a.sent_header().Get("Retry-After"), "1");
    EXPECT_EQ(a.sent_header().Values("Cache-Control"), Cache{});
    EXPECT_EQ(a.body(), "{\"error\":\"render: too many renders waiting\"}\n");
  }
  EXPECT_GE(refused, 1);
  EXPECT_LE(refused, kRequests - 1);
  EXPECT_EQ(srv->readyIcons->Stats().items, kRequests - refused);
}

}  // namespace
}  // namespace pelorid
