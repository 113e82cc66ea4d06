#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tessaron/fetch/fetcher.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/tessaron.h"

namespace tessaron {
namespace {

// Stands in for discovery: records the site URLs it is asked for and answers with `error`
// when set, else with `result`.
struct FakeDiscovery {
  // Grows with each call, including one answered with an error, so a test that compares the whole
  // list has to clear it first.
  std::vector<std::string> urls;
  // Copied into the answer, so it stays here for the next call, and the copied icons share their
  // ImageData pointers with these.
  FoundIcons result;
  std::optional<platform::Error> error;
};

// Both parameters are taken by value: the coroutine starts suspended, and its frame must own them
// once the lambda that called it has returned.
boost::asio::awaitable<FetchResult> discover(std::shared_ptr<FakeDiscovery> fake,
                                             std::string siteURL) {
  fake->urls.push_back(std::move(siteURL));
  if (fake->error) co_return std::unexpected(*fake->error);
  co_return fake->result;
}

// Blocks the calling thread until the lookup is over, so the finder and the local `got` taken by
// reference outlive the coroutine.
FetchResult Fetch(IconFinder& finder, std::string site) {
  boost::asio::io_context io;
  std::optional<FetchResult> got;
  boost::asio::co_spawn(io, finder.FetchIcons(std::move(site)),
                        [&got](std::exception_ptr e, FetchResult r) {
                          // An exception from the coroutine leaves through io.run() and so reaches
                          // the test that called Fetch.
                          if (e) std::rethrow_exception(e);
                          got = std::move(r);
                        });
  io.run();
  EXPECT_TRUE(got.has_value());
  // A default FetchResult holds an empty FoundIcons, not an error. Without the expectation above,
  // a missing answer would pass for a successful lookup that found nothing.
  return got.value_or(FetchResult{});
}

// The bytes are plain text, not an image, which is enough because the fake discovery decodes
// nothing. Each call allocates its own string, so comparing ImageData pointers tells which icon
// the bytes came from.
Icon MakeIcon(std::string url, std::string format) {
  Icon icon;
  icon.URL = std::move(url);
  icon.Format = std::move(format);
  icon.Width = icon.Height = 16;
  // Built from icon.URL because `url` has been moved from by now.
  icon.ImageData = std::make_shared<const std::string>("bytes of " + icon.URL);
  return icon;
}

// Keeps the order of the icons, so tests that compare the result check order as well as content.
std::vector<std::string> URLs(const std::vector<Icon>& icons) {
  std::vector<std::string> urls;
  for (const Icon& icon : icons) urls.push_back(icon.URL);
  return urls;
}

class FinderTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeDiscovery> fake_ = std::make_shared<FakeDiscovery>();
  std::shared_ptr<const Tessaron> core_ = New({WithDiscoveryForTest(
      [fake = fake_](SiteURL site) { return discover(fake, std::string(site.String())); })});
};

TEST_F(FinderTest, NormalisesTheSiteBeforeDiscovery) {
  struct {
    std::string_view name;
    std::string site;
    std::vector<std::string> hostOnly;
    std::string want;
  } cases[] = {
      {"blanks trimmed, scheme added", " \t example.com\r\n ", {}, "http://example.com"},
      {"unicode blanks trimmed", "\u00A0\u3000example.com\u2029\u0085", {}, "http://example.com"},
      // A stray byte is not half of a no-break space: trimming it would corrupt the text.
      {"broken utf-8 at an end kept", "example.com\xA0", {}, "http://example.com\xA0"},
      {"https kept", "https://example.com/x?y#z", {}, "https://example.com/x?y#z"},
      {"http without slashes kept", "http:example.com", {}, "http:example.com"},
      {"upper-case scheme is a host name", "HTTP://example.com", {}, "http://HTTP://example.com"},
      {"other scheme is a host name", "ftp://example.com", {}, "http://ftp://example.com"},
      {"star strips path, query, fragment", "example.com/a/b?c=d#e", {"*"}, "http://example.com"},
      {"star strips user information", "https://u:p@example.com/a", {"*"}, "https://example.com"},
      {"listed host stripped",
       "https://example.com/a",
       {"other.org", "example.com"},
       "https://example.com"},
      {"listed host with port stripped",
       "https://example.com:8443/a",
       {"example.com:8443"},
       "https://example.com:8443"},
      {"entry without port misses host with port",
       "https://example.com:8443/a",
       {"example.com"},
       "https://example.com:8443/a"},
      {"entry misses sub-domain",
       "https://www.example.com/a",
       {"example.com"},
       "https://www.example.com/a"},
      {"host comparison is case-sensitive",
       "https://Example.com/a",
       {"example.com"},
       "https://Example.com/a"},
      {"empty entry leaves ordinary URLs alone",
       "https://example.com/a",
       {""},
       "https://example.com/a"},
      {"empty entry matches a URL without host", "http:example.com", {""}, "http://"},
      {"unparsable URL passed on unchanged", "exa mple.com/a", {"*"}, "http://exa mple.com/a"},
      {"characters browsers tolerate do not stop it",
       "example.com/a|b",
       {"example.com"},
       "http://example.com"},
      {"international host compared as written",
       "http://b\u00fccher.example/x",
       {"b\u00fccher.example"},
       "http://b\u00fccher.example"},
      {"escaped host compared as its name",
       "http://b%C3%BCcher.example/x",
       {"b\u00fccher.example"},
       "http://b\u00fccher.example"},
      {"host beginning like an IPv4 address",
       "http://1.2.3.4.example.com/x",
       {"1.2.3.4.example.com"},
       "http://1.2.3.4.example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so URLs recorded for the previous case must go.
    fake_->urls.clear();
    IconFinder finder = core_->NewIconFinder();
    finder.HostOnlyDomains = c.hostOnly;
    Fetch(finder, c.site);
    // Comparing with a one-element list also shows that discovery was asked exactly once.
    EXPECT_EQ(fake_->urls, std::vector<std::string>{c.want});
  }
}

TEST_F(FinderTest, FiltersByFormat) {
  // One icon per format, named in the order discovery returns them, so the expected lists below
  // show at once whether that order was kept.
  fake_->result.icons = {MakeIcon("a.svg", "svg"), MakeIcon("b.png", "png"),
                         MakeIcon("c.bmp", "bmp"), MakeIcon("d.gif", "gif"),
                         MakeIcon("e.jpg", "jpg"), MakeIcon("f.ico", "ico")};
  struct {
    std::string_view name;
    std::vector<std::string> allowed;
    std::vector<std::string> want;
  } cases[] = {
      {"defaults leave out bmp and svg", {}, {"b.png", "d.gif", "e.jpg", "f.ico"}},
      {"only svg", {"svg"}, {"a.svg"}},
      {"names compared exactly", {"PNG", "Svg", " png", "jpeg"}, {}},
      {"caller's order does not reorder icons", {"ico", "bmp", "svg"}, {"a.svg", "c.bmp", "f.ico"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IconFinder finder = core_->NewIconFinder();
    // The first case assigns an empty list and still expects the default formats, so empty means
    // "use the defaults", not "allow nothing".
    finder.FormatsAllowed = c.allowed;
    const FetchResult got = Fetch(finder, "example.com");
    ASSERT_TRUE(got);
    EXPECT_EQ(URLs(got->icons), c.want);
    // The finder's own list passes through the same filter as the returned copy.
    EXPECT_EQ(URLs(finder.Icons()), c.want);
  }
}

TEST_F(FinderTest, KeepsEveryIconAndSharesTheirBytes) {
  fake_->result.icons = {MakeIcon("a.svg", "svg"), MakeIcon("b.png", "png")};
  IconFinder finder = core_->NewIconFinder();
  // Icons() may be called before the first fetch and is then empty.
  EXPECT_TRUE(finder.Icons().empty());

  const FetchResult got = Fetch(finder, "example.com");
  ASSERT_TRUE(got);
  // The default formats leave out a.svg, so b.png is at index 0 here but at index 1 in discovery's
  // list.
  ASSERT_EQ(URLs(got->icons), std::vector<std::string>{"b.png"});
  // The returned copy, the stored icon and discovery's icon are one download.
  EXPECT_EQ(got->icons[0].ImageData, fake_->result.icons[1].ImageData);
  // Shared pointers compare by address, so a copy of the bytes with equal content would fail here.
  EXPECT_EQ(finder.Icons()[0].ImageData, fake_->result.icons[1].ImageData);

  // Icons filtered out by the fetch are still kept, so a later choice of formats sees them.
  finder.FormatsAllowed = {"svg"};
  EXPECT_EQ(URLs(finder.Icons()), std::vector<std::string>{"a.svg"});

  // A second fetch replaces the kept icons instead of adding to them.
  fake_->result.icons = {MakeIcon("c.svg", "svg")};
  EXPECT_EQ(URLs(Fetch(finder, "example.org").value_or(FoundIcons{}).icons),
            std::vector<std::string>{"c.svg"});
  // "svg" is still the allowed format, so a.svg would show up here if it had survived the second
  // fetch.
  EXPECT_EQ(URLs(finder.Icons()), std::vector<std::string>{"c.svg"});
}

// The sources of a ready-made icon come from the accepted formats only, and the key that answers
// made from them are kept under is the result cache's key of the site as it was looked up.
TEST_F(FinderTest, ReadySourcesAndTheirKeyFollowTheLookup) {
  Icon big = MakeIcon("big.png", "png");
  big.Width = big.Height = 256;
  fake_->result.icons = {MakeIcon("a.svg", "svg"), big, MakeIcon("small.png", "png")};
  IconFinder finder = core_->NewIconFinder();
  finder.HostOnlyDomains = {"example.com"};
  ASSERT_TRUE(Fetch(finder, "example.com/a/page"));
  const SizeRange range{16, 64, 500};
  EXPECT_EQ(URLs(finder.ReadySources(range)), (std::vector<std::string>{"big.png", "small.png"}));
  finder.FormatsAllowed = {"svg", "png"};
  EXPECT_EQ(URLs(finder.ReadySources(range)),
            (std::vector<std::string>{"a.svg", "big.png", "small.png"}));
  // The copies share the downloaded bytes.
  EXPECT_EQ(finder.ReadySources(range)[1].ImageData, big.ImageData);

  const std::string key = finder.CacheKey(SiteURL::Read("example.com/a/page"));
  EXPECT_TRUE(key.ends_with("-http://example.com")) << key;
  EXPECT_EQ(key, core_->CacheKey(SiteURL::Read("example.com")));
  EXPECT_NE(key, core_->NewIconFinder().CacheKey(SiteURL::Read("example.com/a/page")));
}

// A failed lookup passes discovery's error on unchanged and leaves none of the icons of an
// earlier lookup behind.
TEST_F(FinderTest, PassesDiscoveryErrorOnAndKeepsNoIcons) {
  fake_->result.icons = {MakeIcon("a.bmp", "bmp"), MakeIcon("b.png", "png")};
  IconFinder finder = core_->NewIconFinder();
  const FetchResult found = Fetch(finder, "example.com");
  ASSERT_TRUE(found);
  EXPECT_EQ(URLs(found->icons), std::vector<std::string>{"b.png"});
  EXPECT_EQ(URLs(finder.Icons()), std::vector<std::string>{"b.png"});

  // fake_->result still holds both icons, but discover looks at the error first. The empty list
  // below therefore comes from the failure, not from a fake with nothing to give.
  fake_->error = platform::Error("tessaron: could not parse html");
  const FetchResult got = Fetch(finder, "example.com");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "tessaron: could not parse html");
  EXPECT_TRUE(finder.Icons().empty());
  EXPECT_TRUE(finder.Dropped().empty());
}

TEST(New, FillsUnsetFields) {
  const auto core = New();
  EXPECT_EQ(core->defaultFormats(), (std::vector<std::string>{"gif", "ico", "jpg", "png"}));
  // 10 MiB: 10 * 1024 * 1024 = 10485760 bytes.
  EXPECT_EQ(core->fetcher()->MaxResponseBodySize(), 10485760);
  EXPECT_FALSE(Settings{}.discardImageBytes);
  EXPECT_FALSE(core->CacheEnabled());
  EXPECT_NE(core->fetcher()->Client(), nullptr);
  EXPECT_NE(core->fetcher()->Log(), nullptr);
}

TEST(New, UsesTheGivenClient) {
  const auto client = NewDefaultHTTPClient();
  const auto core = New({WithHTTPClient(client)});
  EXPECT_EQ(core->fetcher()->Client(), client);
}

}  // namespace
}  // namespace tessaron

namespace tessaron {
namespace {

// `ranOn` must outlive the coroutine. It is written when the body runs, not when the awaitable is
// created, so it names the thread that executes the discovery.
boost::asio::awaitable<FetchResult> discoverRecordingThread(std::thread::id* ranOn,
                                                            std::string siteURL) {
  *ranOn = std::this_thread::get_id();
  FoundIcons r;
  r.icons.push_back(MakeIcon(siteURL + "/favicon.ico", "ico"));
  co_return r;
}

TEST(DiscoveryExecutor, DiscoveriesRunThereAndTheFinderResumesOnItsOwn) {
  boost::asio::thread_pool pool(1);
  std::thread::id ranOn;
  auto core = New({WithDiscoveryForTest([&ranOn](SiteURL site) {
                     return discoverRecordingThread(&ranOn, std::string(site.String()));
                   }),
                   WithDiscoveryExecutor(pool.get_executor())});
  IconFinder finder = core->NewIconFinder();
  FetchResult got = Fetch(finder, "example.com");
  ASSERT_TRUE(got);
  EXPECT_EQ(URLs(got->icons), std::vector<std::string>{"http://example.com/favicon.ico"});
  EXPECT_NE(ranOn, std::thread::id());
  EXPECT_NE(ranOn, std::this_thread::get_id());  // Fetch runs its io_context on this thread
  pool.join();
}

}  // namespace
}  // namespace tessaron
