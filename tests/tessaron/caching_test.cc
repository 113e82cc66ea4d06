// The result cache as the finder uses it, over a fake discovery that counts its runs.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/json/writer.h"
#include "tessaron/discovery_observer.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/tessaron.h"

namespace tessaron {
namespace {

namespace net = boost::asio;

// State shared by a test and its discovery runs, which may be on two threads: `runs` is atomic and
// `urls` is guarded by `mu`. The other fields have no guard, so they are set before the first
// fetch.
struct CountingDiscovery {
  std::atomic<int> runs{0};
  std::chrono::milliseconds delay{0};
  std::mutex mu;
  std::vector<std::string> urls;
  std::optional<platform::Error> error;  // every run fails with it when set
  std::vector<Icon> icons;
};

net::awaitable<FetchResult> discover(std::shared_ptr<CountingDiscovery> d, std::string siteURL) {
  // The number is kept in a local, as other runs may raise the counter while this one waits; a
  // failure ends in " #1" or " #2" and so tells which run it came from.
  int run = ++d->runs;
  {
    std::lock_guard lock(d->mu);
    d->urls.push_back(siteURL);
  }
  if (d->delay.count() > 0) {
    // Suspends instead of blocking the thread, so that other requests get their turn while this
    // run is in flight.
    net::steady_timer timer(co_await net::this_coro::executor, d->delay);
    co_await timer.async_wait(net::use_awaitable);
  }
  if (d->error)
    co_return std::unexpected(platform::Error(d->error->message() + " #" + std::to_string(run)));
  co_return FoundIcons{d->icons};
}

struct RecordingLogger : Logger {
  std::mutex mu;
  std::vector<std::string> errors;
  void LogError(const platform::Error& err) override {
    std::lock_guard lock(mu);
    errors.push_back(err.message());
  }
  void LogResponse(const Request&, const Response*, std::chrono::nanoseconds,
                   const platform::Error*) override {}
};

Icon MakeIcon(std::string url, std::int64_t size) {
  Icon icon;
  icon.URL = std::move(url);
  icon.Format = "png";
  icon.Width = icon.Height = size;
  // Has to equal the length of ImageData, here the 3 bytes 0x89, 'P' and 'N': resultFromJSON
  // refuses an icon where the two differ.
  icon.Bytes = 3;
  icon.Sha1sum = "a9993e364706816aba3e25717850c26c9cd0d89d";
  icon.ImageData = std::make_shared<const std::string>("\x89PN");
  return icon;
}

net::awaitable<void> FetchInto(std::shared_ptr<const Tessaron> core, std::string site,
                               FetchResult* out) {
  // `finder` and `core` live in this coroutine's frame, so they last until the fetch is done;
  // `out` belongs to the caller and has to last as long.
  IconFinder finder = core->NewIconFinder();
  auto fetch = finder.FetchIcons(std::move(site));
  *out = co_await std::move(fetch);
}

FetchResult Fetch(const std::shared_ptr<const Tessaron>& core, std::string site) {
  net::io_context io;
  FetchResult got;
  net::co_spawn(io, FetchInto(core, std::move(site), &got), net::detached);
  io.run();
  return got;
}

class CacheTest : public ::testing::Test {
 protected:
  std::shared_ptr<const Tessaron> Make(std::int64_t sizeMB) {
    return New({WithCache(sizeMB), WithDiscoveryForTest([d = discovery_](SiteURL site) {
                  return discover(d, std::string(site.String()));
                }),
                WithLoggerForTest(logger_), WithClockForTest([this] { return now_; })});
  }

  std::shared_ptr<CountingDiscovery> discovery_ = std::make_shared<CountingDiscovery>();
  std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
  // Fixed unless a test moves it, so a midnight passing between two fetches does not change the
  // key.
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
};

TEST(CacheKey, LocalDateAndSiteURL) {
  std::tm day{};
  // tm counts years from 1900 and months from 0, so 126 and 2 mean March 2026. mktime reads local
  // time, and noon is far enough from midnight that a daylight-saving hour cannot change the date.
  day.tm_year = 2026 - 1900, day.tm_mon = 2, day.tm_mday = 7, day.tm_hour = 12;
  auto noon = std::chrono::system_clock::from_time_t(std::mktime(&day));
  EXPECT_EQ(cacheKey(noon, "http://example.com"), "2026-03-07-http://example.com");
}

TEST_F(CacheTest, SecondRequestOnTheSameDayIsServedFromTheCache) {
  discovery_->icons = {MakeIcon("http://a.example/big.png", 64),
                       MakeIcon("http://a.example/small.png", 16)};
  auto core = Make(32);
  FetchResult first = Fetch(core, "a.example");
  FetchResult second = Fetch(core, "a.example");
  EXPECT_EQ(discovery_->runs, 1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->icons.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(second->icons[i].URL, first->icons[i].URL);
    EXPECT_EQ(second->icons[i].imageBytes(), "\x89PN");
    EXPECT_EQ(second->icons[i].Sha1sum, first->icons[i].Sha1sum);
  }
  // Counted as the key plus the stored JSON text.
  result stored{discovery_->icons, ""};
  IconCacheStats stats = core->GetCacheStats();
  EXPECT_EQ(stats.Items, 1);
  EXPECT_EQ(stats.Gets, 2);
  EXPECT_EQ(stats.Hits, 1);
  EXPECT_EQ(stats.Bytes, static_cast<std::int64_t>(cacheKey(now_, "http://a.example").size() +
                                                   resultJSON(stored).size()));
}

TEST_F(CacheTest, StoredFormIsTheResultJSON) {
  result r{{MakeIcon("http://a.example/i.png", 16)}, ""};
  EXPECT_EQ(resultJSON(r),
            R"({"Icons":[{"url":"http://a.example/i.png","width":16,"height":16,"format":"png",)"
            R"("bytes":3,"error":null,"sha1sum":"a9993e364706816aba3e25717850c26c9cd0d89d",)"
            R"("ImageData":"iVBO"}],"Error":""})");
  // An empty result writes its list as [] and not null, and leaves out "Candidates".
  EXPECT_EQ(resultJSON(result{}), R"({"Icons":[],"Error":""})");
}

// The stored size is counted without the base64 text; any drift from the real text (padding,
// escapes, errors, icons without bytes) would let the cache hold more or less than its bound.
TEST_F(CacheTest, CountedSizeIsTheLengthOfTheResultJSON) {
  // 1, 2 and 3 bytes end in two, one and no padding characters; 1000 bytes become 334 groups of 4,
  // or 1336 characters.
  auto withBytes = [](std::string url, std::string bytes) {
    Icon icon = MakeIcon(std::move(url), 16);
    icon.ImageData = std::make_shared<const std::string>(std::move(bytes));
    return icon;
  };
  // The URL and the error hold characters that a JSON writer may lengthen: a quote, markup
  // characters, U+2028, a control character and a byte that is not UTF-8.
  Icon bare = MakeIcon("http://a.example/<bare>&\"\u2028.ico", 1);
  bare.ImageData.reset();
  bare.Error = platform::Error("tessaron: unknown image format: \x01\xff");
  const result cases[] = {
      {},
      {{withBytes("http://a.example/1", "a")}, ""},
      {{withBytes("http://a.example/2", "ab")}, ""},
      {{withBytes("http://a.example/3", "abc"), bare}, ""},
      {{bare, withBytes("http://a.example/4", std::string(1000, '\xff'))}, "x\ny"},
  };
  for (const result& r : cases) {
    SCOPED_TRACE(resultJSON(r));
    EXPECT_EQ(resultJSONSize(r), static_cast<std::int64_t>(resultJSON(r).size()));
  }
}

TEST_F(CacheTest, SchemesAndDaysMakeDifferentKeys) {
  auto core = Make(32);
  Fetch(core, "http://a.example");
  Fetch(core, "https://a.example");
  EXPECT_EQ(discovery_->runs, 2);
  now_ += std::chrono::hours(24);  // the next local day
  Fetch(core, "http://a.example");
  // The key starts with the date, so the entry of the day before no longer matches; the fetch
  // after this one finds the new entry.
  EXPECT_EQ(discovery_->runs, 3);
  Fetch(core, "http://a.example");
  EXPECT_EQ(discovery_->runs, 3);
}

TEST_F(CacheTest, EmptyResultIsCached) {
  auto core = Make(32);
  const FetchResult first = Fetch(core, "empty.example");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->icons.empty());
  EXPECT_TRUE(Fetch(core, "empty.example"));
  // Success without icons counts as a result; if it were not kept, each request for such a site
  // would run a discovery again.
  EXPECT_EQ(discovery_->runs, 1);
}

// A failing discovery runs twice per request: once for the cache, once directly; the cache's
// failure is logged and the caller sees the direct run's error.
TEST_F(CacheTest, FailureIsLoggedAndRunAgainOutsideTheCache) {
  discovery_->error = platform::Error("tessaron: not found");
  auto core = Make(32);
  FetchResult got = Fetch(core, "down.example");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "tessaron: not found #2");
  EXPECT_EQ(discovery_->runs, 2);
  ASSERT_EQ(logger_->errors.size(), 1u);
  EXPECT_EQ(logger_->errors[0], "failed to get icon from cache: tessaron: not found #1");
  // A stored failure would leave the count at 2; two more runs show that the second request
  // started from nothing.
  Fetch(core, "down.example");
  EXPECT_EQ(discovery_->runs, 4);  // failures are never stored
}

// 100 concurrent requests for one uncached site run one discovery, also with a size of 0,
// which then keeps nothing.
TEST_F(CacheTest, ConcurrentRequestsShareOneDiscovery) {
  for (std::int64_t size : {32, 0}) {
    SCOPED_TRACE(size);
    // Replaced before Make(), which captures it, so that each size starts its count at 0.
    discovery_ = std::make_shared<CountingDiscovery>();
    // Keeps the first discovery in flight while the other 99 requests arrive; without the wait a
    // size of 0 could let a late one start its own.
    discovery_->delay = std::chrono::milliseconds(50);
    discovery_->icons = {MakeIcon("http://a.example/i.png", 16)};
    auto core = Make(size);
    net::io_context io(2);
    // Sized up front, because each coroutine holds a pointer to its element.
    std::vector<FetchResult> results(100);
    for (auto& r : results) net::co_spawn(io, FetchInto(core, "a.example", &r), net::detached);
    // Two threads run the one io_context, so requests can meet in the cache at the same time; both
    // have to be done before `results` is read.
    std::thread second([&] { io.run(); });
    io.run();
    second.join();
    EXPECT_EQ(discovery_->runs, 1);
    for (const auto& r : results) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->icons.size(), 1u);
    }
    EXPECT_EQ(core->GetCacheStats().Items, size > 0 ? 1 : 0);
    Fetch(core, "a.example");
    // With size 0 nothing was kept, so this later request brings the second run.
    EXPECT_EQ(discovery_->runs, size > 0 ? 1 : 2);
  }
}

// The client's address is read only where a new discovery is to be counted for it, never for
// an answer from the cache: reading it costs a cached answer more than the answer itself.
TEST_F(CacheTest, TheClientIsReadOnlyForANewDiscovery) {
  auto limits =
      std::make_shared<const DiscoveryLimits>(DiscoveryLimitsOptions{.perClient = 1}, nullptr);
  auto core = New({WithCache(32), WithDiscoveryForTest([d = discovery_](SiteURL site) {
                     return discover(d, std::string(site.String()));
                   }),
                   WithLoggerForTest(logger_), WithDiscoveryLimits(limits)});
  int reads = 0;
  struct {
    const char* site;
    const char* client;
    int reads;  // in all, after this lookup
    int runs;   // in all
    bool refused;
  } cases[] = {
      {"a.example", "203.0.113.7", 1, 1, false},
      {"a.example", "203.0.113.7", 1, 1, false},  // cached
      {"a.example", "203.0.113.8", 1, 1, false},  // cached, for another client
      {"b.example", "203.0.113.7", 2, 1, true},   // a new discovery, over that client's limit
      {"b.example", "203.0.113.8", 3, 2, false},
      {"b.example", "203.0.113.7", 3, 2, false},  // cached now
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.site) + " for " + c.client);
    net::io_context io;
    IconFinder finder = core->NewIconFinder();
    finder.ClientAddress = [&reads, client = std::string(c.client)] {
      ++reads;
      return client;
    };
    std::optional<platform::Error> error;
    net::co_spawn(
        io,
        [&]() -> net::awaitable<void> {
          auto find = finder.Find(SiteURL::Read(c.site));
          error = co_await std::move(find);
        },
        net::detached);
    io.run();
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(discovery_->runs, c.runs);
    EXPECT_EQ(finder.Limited().has_value(), c.refused);
    EXPECT_EQ(error.has_value(), c.refused);
  }
}

// The bound in MiB becomes bytes without overflowing: a negative size keeps nothing however
// large, and a huge one keeps results instead of wrapping to a negative bound.
TEST_F(CacheTest, SizesAtTheEdgesOfTheIntegerRange) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // 8796093022208 is 2^43, and times 2^20 bytes it gives 2^63, one more than the largest value.
  // Wrapped products would mislead: -8796093022209 would become a large positive bound, kMin + 1
  // exactly one MiB, and kMax minus one MiB. The expected answers therefore follow the sign of the
  // size alone.
  struct {
    std::int64_t sizeMB;
    bool keeps;
  } cases[] = {
      {-1, false},   {-8796093022208, false}, {-8796093022209, false},
      {kMin, false}, {kMin + 1, false},       {8796093022208, true},
      {kMax, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizeMB);
    discovery_ = std::make_shared<CountingDiscovery>();
    discovery_->icons = {MakeIcon("http://a.example/i.png", 16)};
    auto core = Make(c.sizeMB);
    Fetch(core, "a.example");
    Fetch(core, "a.example");
    EXPECT_EQ(discovery_->runs, c.keeps ? 1 : 2);
    EXPECT_EQ(core->GetCacheStats().Items, c.keeps ? 1 : 0);
  }
}

TEST_F(CacheTest, WithoutTheCacheEveryRequestDiscovers) {
  auto core = New({WithDiscoveryForTest(
      [d = discovery_](SiteURL site) { return discover(d, std::string(site.String())); })});
  EXPECT_FALSE(core->CacheEnabled());
  Fetch(core, "a.example");
  Fetch(core, "a.example");
  EXPECT_EQ(discovery_->runs, 2);
}

// The observer hears of discoveries, not of lookups: a cache hit runs none. Each run is in
// flight while it works and ends with the time it took.
TEST_F(CacheTest, DiscoveryObserverHearsEachRun) {
  discovery_->delay = std::chrono::milliseconds(50);
  std::atomic<int> inFlight{0};
  std::mutex mu;
  std::vector<int> inFlightDuringRuns;
  std::vector<double> took;
  DiscoveryObserver observer;
  observer.onStart = [&] { ++inFlight; };
  observer.onFinish = [&](std::chrono::duration<double> d) {
    --inFlight;
    std::lock_guard lock(mu);
    took.push_back(d.count());
  };
  auto core = New({WithCache(32), WithDiscoveryObserver(observer),
                   WithDiscoveryForTest([&, d = discovery_](SiteURL site) {
                     {
                       std::lock_guard lock(mu);
                       inFlightDuringRuns.push_back(inFlight.load());
                     }
                     return discover(d, std::string(site.String()));
                   }),
                   WithLoggerForTest(logger_)});
  Fetch(core, "a.example");
  Fetch(core, "a.example");
  Fetch(core, "b.example");
  EXPECT_EQ(discovery_->runs, 2);
  EXPECT_EQ(inFlight, 0);
  EXPECT_EQ(inFlightDuringRuns, (std::vector<int>{1, 1}));
  ASSERT_EQ(took.size(), 2u);
  for (double seconds : took) EXPECT_GE(seconds, 0.05);
}

TEST(ResultFromJSON, ReadsBackEveryFieldOfTheStoredForm) {
  Icon svg;
  svg.URL = "https://a.example/logo.svg";
  svg.Width = svg.Height = 9999;
  svg.Format = "svg";
  svg.Sha1sum = "da39a3ee5e6b4b0d3255bfef95601890afd80709";  // an empty body: no ImageData
  // The accented letter, the quote and the angle brackets check that any escaping done on writing
  // is undone on reading.
  const result written{{MakeIcon("http://a.example/\u00e9\"<i>.png", 32), svg}, ""};

  auto read = resultFromJSON(resultJSON(written));
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->Icons.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Icon &want = written.Icons[i], &got = read->Icons[i];
    EXPECT_EQ(got.URL, want.URL);
    EXPECT_EQ(got.Width, want.Width);
    EXPECT_EQ(got.Height, want.Height);
    EXPECT_EQ(got.Format, want.Format);
    EXPECT_EQ(got.Bytes, want.Bytes);
    EXPECT_FALSE(got.Error.has_value());
    EXPECT_EQ(got.Sha1sum, want.Sha1sum);
    EXPECT_EQ(got.imageBytes(), want.imageBytes());
  }
  // A site without icons, as written here and with the list written as null.
  for (std::string_view empty : {R"({"Icons":[],"Error":""})", R"({"Icons":null,"Error":""})"}) {
    auto none = resultFromJSON(empty);
    ASSERT_TRUE(none.has_value()) << empty;
    EXPECT_TRUE(none->Icons.empty());
  }
}

TEST(ResultFromJSON, RejectsValuesThisVersionDoesNotWrite) {
  // A valid icon, to be damaged one way at a time. "iVBO" is the base64 of 3 bytes.
  const std::string icon =
      R"("url":"u","width":16,"height":16,"format":"png","bytes":3,"error":null,)"
      R"("sha1sum":"s","ImageData":"iVBO")";
  // The undamaged icon has to pass first; otherwise the cases below could be refused for a fault
  // they all share.
  ASSERT_TRUE(resultFromJSON(R"({"Icons":[{)" + icon + R"(}],"Error":""})").has_value());
  const auto with = [](std::string icons) { return R"({"Icons":[)" + icons + R"(],"Error":""})"; };
  // Icon objects without ImageData say 0 bytes, so that their length is not a second fault. In the
  // last case "iVBO" decodes to 3 bytes while "bytes" says 4.
  struct {
    const char* why;
    std::string value;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "OK"},
      {"cut short", with("{" + icon).substr(0, 40)},
      {"not an object", "[]"},
      {"no Error", R"({"Icons":[]})"},
      {"a stored failure", R"({"Icons":[],"Error":"boom"})"},
      {"another key", R"({"Icons":[],"Error":"","Version":2})"},
      {"Icons not a list", R"({"Icons":{},"Error":""})"},
      {"an icon not an object", with("1")},
      {"an unknown icon key", with("{" + icon + R"(,"colour":"red"})")},
      {"a missing icon key",
       with(R"({"url":"u","width":16,"height":16,"format":"png","bytes":0,"error":null})")},
      {"a number as text",
       with(
           R"({"url":"u","width":"16","height":16,"format":"png","bytes":0,"error":null,"sha1sum":"s"})")},
      {"a fraction",
       with(
           R"({"url":"u","width":16.5,"height":16,"format":"png","bytes":0,"error":null,"sha1sum":"s"})")},
      {"an icon with an error",
       with(
           R"({"url":"u","width":16,"height":16,"format":"png","bytes":0,"error":"x","sha1sum":"s"})")},
      {"image bytes not base64",
       with(
           R"({"url":"u","width":16,"height":16,"format":"png","bytes":3,"error":null,"sha1sum":"s","ImageData":"iVB*"})")},
      {"image bytes of another length",
       with(
           R"({"url":"u","width":16,"height":16,"format":"png","bytes":4,"error":null,"sha1sum":"s","ImageData":"iVBO"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto got = resultFromJSON(c.value);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message().starts_with("stored result: ")) << got.error().message();
  }
}

// The candidates travel with a stored result (Redis keeps the text), and a value stored before
// they were kept still reads, with none.
TEST(ResultFromJSON, KeepsTheCandidates) {
  result written;
  written.Candidates = {{"http://a.example/favicon.ico", ""},
                        {"http://a.example/x.png", "http status 404"},
                        {"http://a.example/m.json", "manifest unreadable"}};
  const std::string text = resultJSON(written);
  // An empty reason is still written, as the first candidate shows: the key is required when
  // reading.
  EXPECT_EQ(text, R"({"Icons":[],"Error":"","Candidates":[{"url":"http://a.example/favicon.ico",)"
                  R"("reason":""},{"url":"http://a.example/x.png","reason":"http status 404"},)"
                  R"({"url":"http://a.example/m.json","reason":"manifest unreadable"}]})");
  auto read = resultFromJSON(text);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(read->Candidates, written.Candidates);

  auto older = resultFromJSON(R"({"Icons":[],"Error":""})");
  ASSERT_TRUE(older.has_value());
  EXPECT_TRUE(older->Candidates.empty());

  // A missing list is accepted, but one that is present has to be exact: it must be an array whose
  // entries have a reason that is text and no further key. The last value has a valid list and
  // still fails, for the unknown key "Version" beside it.
  for (const std::string& bad :
       {std::string(R"({"Icons":[],"Error":"","Candidates":{}})"),
        std::string(R"({"Icons":[],"Error":"","Candidates":[{"url":"u"}]})"),
        std::string(R"({"Icons":[],"Error":"","Candidates":[{"url":"u","reason":1}]})"),
        std::string(R"({"Icons":[],"Error":"","Candidates":[{"url":"u","reason":"","x":0}]})"),
        std::string(R"({"Icons":[],"Error":"","Candidates":[],"Version":2})")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(resultFromJSON(bad).has_value());
  }
}

}  // namespace
}  // namespace tessaron
