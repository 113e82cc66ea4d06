#include "pelorid/lettericons/lettericon_handler.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>
#include <memory>
#include <string>

#include "pelorid/server/route_handler.h"
#include "support/decoded_png.h"
#include "support/raw_client.h"
#include "support/response_recorder.h"
#include "support/test_server.h"

namespace pelorid {
namespace {

using lettericon::Color;
using test_support::DecodePng;
using test_support::NewRequest;
using test_support::ResponseRecorder;

// Compared whole, closing newline included, both in process and over HTTP.
constexpr std::string_view kWrongPathBody =
    "{\"error\":\"wrong format for lettericons/ path, must look like "
    "lettericons/M-144-EFC25D.png or M-EFC25D.svg\"}\n";
constexpr Color kGold{0xEF, 0xC2, 0x5D, 0xFF};
constexpr Color kWhite{0xFF, 0xFF, 0xFF, 0xFF};

// The handler as the route table serves it: with a server record of its own, and so a cache of
// its own.
platform::http::Handler LetterIcons() {
  return bindRoute(std::make_shared<const server>(), lettericonHandler);
}

struct Answer {
  int status;
  std::string content_type;
  // Holds every value of the header, so a Cache-Control sent twice fails the comparison and one
  // not sent at all shows as an empty list.
  std::vector<std::string> cache_control;
  std::string body;
};

Answer Serve(std::string_view method, std::string_view target) {
  ResponseRecorder w;
  auto r = NewRequest(method, target);
  test_support::RunHandler(LetterIcons(), w, r);
  return {w.code(), w.sent_header().Get("Content-Type"), w.sent_header().Values("Cache-Control"),
          w.body()};
}

// Checks that `body` is a `size` x `size` PNG on `background` with a white letter on it.
void ExpectPng(const std::string& body, int size, Color background) {
  const auto png = DecodePng(body);
  // Ends only this function when the body does not decode, which keeps the lines below from
  // reading an empty optional; the calling test carries on.
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, size);
  EXPECT_EQ(png->height, size);
  EXPECT_EQ(png->At(0, 0), background);
  EXPECT_EQ(png->At(size - 1, size - 1), background);
  // One pixel of exactly kWhite is enough, and finding it stops both loops. The background must
  // not be white itself, or the search would succeed at (0, 0) without a letter.
  bool white = false;
  for (int y = 0; y < size && !white; ++y) {
    for (int x = 0; x < size && !white; ++x) white = png->At(x, y) == kWhite;
  }
  EXPECT_TRUE(white) << "no white letter";
}

// A path without a size gives 144, and a size of 1000 is answered with 256 rather than refused.
TEST(LettericonHandler, AnswersValidPathsWithImages) {
  struct {
    std::string_view method, target;
    int size;  // 0 for SVG
    Color background;
  } cases[] = {
      {"GET", "/lettericons/M-144-EFC25D.png", 144, kGold},
      {"GET", "/lettericons/M.png", 144, lettericon::kDefaultBackgroundColor},
      {"GET", "/lettericons/M-1000.png", 256, lettericon::kDefaultBackgroundColor},
      {"GET", "/lettericons/M-32-efc25d.png", 32, kGold},
      // The query is not looked at, and every method is answered alike.
      {"GET", "/lettericons/M-144.png?size=32", 144, lettericon::kDefaultBackgroundColor},
      {"POST", "/lettericons/M-48-EFC25D.png", 48, kGold},
      // The server decodes "%2541" to "%41"; the path syntax decodes it again, to "A".
      {"GET", "/lettericons/%2541-40-EFC25D.png", 40, kGold},
      {"GET", "/lettericons/M-EFC25D.svg", 0, kGold},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Answer a = Serve(c.method, c.target);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.cache_control, std::vector<std::string>{"max-age=31536000"});
    // The SVG texts below are fixed to the letter M on #efc25d and ignore c.background, so a row
    // with size 0 must ask for just that icon.
    if (c.size == 0) {
      EXPECT_EQ(a.content_type, "image/svg+xml");
      EXPECT_NE(a.body.find("fill=\"#efc25d\"/>"), std::string::npos) << a.body;
      EXPECT_NE(a.body.find("fill=\"#ffffff\">M</text>"), std::string::npos) << a.body;
    } else {
      EXPECT_EQ(a.content_type, "image/png");
      ExpectPng(a.body, c.size, c.background);
    }
  }
}

TEST(LettericonHandler, DecodesTheLetterTwice) {
  // "A" drawn from "%2541" must be the very icon that a plain "A" gives.
  EXPECT_EQ(Serve("GET", "/lettericons/%2541-40-EFC25D.png").body,
            Serve("GET", "/lettericons/A-40-EFC25D.png").body);
  // Without this, the equality above would also hold if every letter were drawn the same.
  EXPECT_NE(Serve("GET", "/lettericons/M-40-EFC25D.png").body,
            Serve("GET", "/lettericons/A-40-EFC25D.png").body);
}

// The targets have, in turn, an unknown extension, no letter, nothing between two dashes, a size
// on an SVG, and an extension in capitals.
TEST(LettericonHandler, RejectsPathsOutsideTheSyntax) {
  for (std::string_view target :
       {"/lettericons/M-144-EFC25D.gif", "/lettericons/", "/lettericons/M--144.png",
        "/lettericons/M-144-EFC25D.svg", "/lettericons/M-144-EFC25D.PNG"}) {
    SCOPED_TRACE(target);
    const Answer a = Serve("GET", target);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.content_type, "application/json");
    EXPECT_TRUE(a.cache_control.empty());
    EXPECT_EQ(a.body, kWrongPathBody);
  }
}

// A miss is drawn on the work threads, a hit answered on the caller's: with every work thread
// held, a cached icon still goes out while the missed one waits for a thread.
TEST(LettericonHandler, DrawsMissesOnTheWorkThreads) {
  boost::asio::thread_pool work(1);
  std::promise<void> release;
  boost::asio::post(work, [held = release.get_future().share()] { held.wait(); });
  auto srv = std::make_shared<server>();
  srv->workExecutor = work.get_executor();
  {
    ResponseRecorder w;
    serveLetterIcon(w, NewRequest("GET", "/lettericons/H-64-EFC25D.png"), *srv->letterIcons);
    ASSERT_EQ(w.code(), 200);
  }
  ResponseRecorder miss, hit;
  platform::http::Request missed = NewRequest("GET", "/lettericons/M-64-EFC25D.png");
  platform::http::Request cached = NewRequest("GET", "/lettericons/H-64-EFC25D.png");
  boost::asio::io_context io;
  boost::asio::co_spawn(io, lettericonHandler(*srv, miss, missed), boost::asio::detached);
  boost::asio::co_spawn(io, lettericonHandler(*srv, hit, cached), boost::asio::detached);
  while (!hit.wrote_header() && io.run_one_for(std::chrono::seconds(5)) > 0) {
  }
  EXPECT_EQ(hit.code(), 200);
  EXPECT_FALSE(miss.wrote_header()) << "drawn without a work thread";
  release.set_value();
  io.run();
  EXPECT_EQ(miss.code(), 200);
  ExpectPng(miss.body(), 64, kGold);
  work.join();
}

TEST(LettericonHandler, ServesRepeatedIconsFromTheCache) {
  // A local cache starts its counters at zero whatever other tests have served. Its bound must
  // hold all five icons, since an eviction would change the counts below.
  RenderCache cache(1 << 20);
  const auto serve = [&cache](std::string_view target) {
    ResponseRecorder w;
    serveLetterIcon(w, NewRequest("GET", target), cache);
    EXPECT_EQ(w.code(), 200);
    return w.body();
  };
  const std::string first = serve("/lettericons/M-144-EFC25D.png");
  EXPECT_EQ(cache.stats().hits, 0u);
  // The same icon, spelled differently, is one cache entry.
  EXPECT_EQ(serve("/lettericons/M-144-efc25d.png"), first);
  EXPECT_EQ(serve("/lettericons/M-144-#EFC25D.png?x=1"), first);
  EXPECT_EQ(cache.stats().hits, 2u);
  // Each of letter, size, colour and format makes a different icon.
  for (std::string_view other : {"/lettericons/N-144-EFC25D.png", "/lettericons/M-143-EFC25D.png",
                                 "/lettericons/M-144-EFC25E.png", "/lettericons/M-EFC25D.svg"}) {
    SCOPED_TRACE(other);
    EXPECT_NE(serve(other), first);
  }
  EXPECT_EQ(cache.stats().hits, 2u);
  // The first icon plus the four others; the two respelled requests added none.
  EXPECT_EQ(cache.stats().entries, 5u);
  // An SVG has no size: one entry, however its colour is spelled.
  EXPECT_EQ(serve("/lettericons/M-EFC25D.svg"), serve("/lettericons/M-#efc25d.svg"));
}

TEST(LettericonHandler, AnswersOverHttp) {
  test_support::TestServer server(LetterIcons());
  const auto png = test_support::HttpGet(server.port(), "/lettericons/M-144-EFC25D.png");
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.header.Get("Content-Type"), "image/png");
  EXPECT_EQ(png.header.Get("Cache-Control"), "max-age=31536000");
  EXPECT_EQ(png.header.Get("Content-Length"), std::to_string(png.body.size()));
  ExpectPng(png.body, 144, kGold);

  const auto bad = test_support::HttpRequest(server.port(), "PUT", "/lettericons/M.gif");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, kWrongPathBody);
}

TEST(LettericonHandler, StrongTagsAndNotModified) {
  test_support::TestServer server(LetterIcons());
  const std::string target = "/lettericons/M-144-EFC25D.png";
  const auto first = test_support::HttpGet(server.port(), target);
  const std::string tag = first.header.Get("Etag");
  ASSERT_EQ(tag.size(), 18u);
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(tag.back(), '"');
  // The tag follows the bytes: the same icon spelled otherwise shares it, another icon not.
  EXPECT_EQ(
      test_support::HttpGet(server.port(), "/lettericons/M-144-efc25d.png").header.Get("Etag"),
      tag);
  EXPECT_NE(test_support::HttpGet(server.port(), "/lettericons/M-EFC25D.svg").header.Get("Etag"),
            tag);

  struct {
    std::string_view method;
    std::string ifNoneMatch;
    int status;
  } cases[] = {
      {"GET", tag, 304},  {"GET", "W/" + tag, 304}, {"GET", "\"other\", " + tag, 304},
      {"GET", "*", 304},  {"HEAD", tag, 304},       {"GET", "\"other\"", 200},
      {"POST", tag, 200},  // only reads are answered from the client's copy
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.ifNoneMatch);
    const auto got = test_support::HttpRequest(server.port(), c.method, target,
                                               {{"If-None-Match", c.ifNoneMatch}});
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.header.Get("Etag"), tag);
    EXPECT_EQ(got.header.Get("Cache-Control"), "max-age=31536000");
    if (c.status == 304) {
      EXPECT_EQ(got.body, "");
      EXPECT_FALSE(got.header.Has("Content-Type"));
    } else if (c.method != "HEAD") {
      EXPECT_EQ(got.body, first.body);
    }
  }
}

}  // namespace
}  // namespace pelorid
