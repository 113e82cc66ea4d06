#include "platform/http/content/serve_content.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/sniff.h"
#include "support/response_recorder.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using test_support::NewRequest;
using test_support::ResponseRecorder;

// 100 distinct bytes, so every slice shows where it came from.
std::string Content() {
  std::string s;
  for (int i = 0; i < 100; ++i) s += static_cast<char>('0' + i % 75);
  return s;
}

// Mon, 02 Jan 2006 15:04:05 GMT, plus a fraction that conditions must ignore.
const Clock::time_point kModTime = Clock::time_point(1136214245s) + 250ms;
constexpr std::string_view kModDate = "Mon, 02 Jan 2006 15:04:05 GMT";

struct Served {
  int code = 0;
  Header header;
  std::string body;
};

Served Serve(std::string_view method, std::vector<std::pair<std::string, std::string>> headers,
             Clock::time_point modtime = kModTime, std::string_view name = "file.css",
             std::string_view content = {}) {
  std::string data = content.empty() ? Content() : std::string(content);
  Request r = NewRequest(method, "/file");
  for (const auto& [k, v] : headers) r.header.Add(k, v);
  ResponseRecorder w(method == "HEAD");
  ServeContent(w, r, name, modtime, data);
  return Served{w.code(), w.sent_header(), w.body()};
}

TEST(ServeContent, WholeFileWithTypeLengthAndValidators) {
  Served got = Serve("GET", {});
  EXPECT_EQ(got.code, 200);
  EXPECT_EQ(got.body, Content());
  EXPECT_EQ(got.header.Get("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(got.header.Get("Content-Length"), "100");
  EXPECT_EQ(got.header.Get("Accept-Ranges"), "bytes");
  EXPECT_EQ(got.header.Get("Last-Modified"), kModDate);

  // Built-in files have no time: no validator, so caches cannot revalidate against a made-up one.
  Served builtin = Serve("GET", {}, Clock::time_point{});
  EXPECT_EQ(builtin.code, 200);
  EXPECT_FALSE(builtin.header.Has("Last-Modified"));

  Served head = Serve("HEAD", {});
  EXPECT_EQ(head.code, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header.Get("Content-Length"), "100");
}

TEST(ServeContent, ContentTypeFromExtensionElseSniffed) {
  const std::string kIco("\x00\x00\x01\x00\x01\x00 rest of an icon", 23);
  const std::string kPng("\x89PNG\r\n\x1a\n rest", 13);
  struct {
    std::string_view name;
    std::string content;
    std::string want;
  } cases[] = {
      {"site.css", "p{}", "text/css; charset=utf-8"},
      {"icon.svg", "<svg/>", "image/svg+xml"},
      {"touch.PNG", kPng, "image/png"},
      {"page.html", "x", "text/html; charset=utf-8"},
      // The system's table decides; without an entry the bytes do.
      {"favicon.ico", kIco,
       TypeByExtension(".ico").empty() ? "image/x-icon" : TypeByExtension(".ico")},
      {"no-extension", kPng, "image/png"},
      {"dir.d/no-extension", "plain words", "text/plain; charset=utf-8"},
      {"file.unknown-ext", kIco, "image/x-icon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Served got = Serve("GET", {}, kModTime, c.name, c.content);
    EXPECT_EQ(got.header.Get("Content-Type"), c.want);
  }

  // A type the handler chose stands.
  Request r = NewRequest("GET", "/x");
  ResponseRecorder w;
  w.header().Set("Content-Type", "application/x-custom");
  ServeContent(w, r, "x.css", kModTime, "p{}");
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "application/x-custom");
}

TEST(ServeContent, SingleRanges) {
  const std::string all = Content();
  struct {
    std::string_view range;
    int code;
    std::string body;
    std::string_view content_range;
  } cases[] = {
      {"bytes=0-9", 206, all.substr(0, 10), "bytes 0-9/100"},
      {"bytes=95-", 206, all.substr(95), "bytes 95-99/100"},
      {"bytes=-5", 206, all.substr(95), "bytes 95-99/100"},
      {"bytes=-500", 206, all, "bytes 0-99/100"},
      {"bytes=90-200", 206, all.substr(90), "bytes 90-99/100"},
      {"bytes= 3 - 4 ", 206, all.substr(3, 2), "bytes 3-4/100"},
      // A range beyond the end is dropped when another one is left.
      {"bytes=500-600,1-1", 206, all.substr(1, 1), "bytes 1-1/100"},
      // Ranges adding up to more than the whole get the whole.
      {"bytes=0-80,10-90", 200, all, ""},
      {"bytes=", 200, all, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Served got = Serve("GET", {{"Range", std::string(c.range)}});
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.header.Get("Content-Range"), c.content_range);
    EXPECT_EQ(got.header.Get("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(got.header.Get("Accept-Ranges"), "bytes");
  }
}

TEST(ServeContent, UnsatisfiableRangesGet416WithoutCacheHeaders) {
  struct {
    std::string_view range;
    std::string_view content_range;
  } cases[] = {
      {"bytes=100-", "bytes */100"},
      {"bytes=200-300,150-", "bytes */100"},
      {"bytes=5-1", ""},
      {"bytes=x-1", ""},
      {"bytes=--1", ""},
      {"bytes=7", ""},
      {"items=0-1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Request r = NewRequest("GET", "/f");
    r.header.Add("Range", std::string(c.range));
    ResponseRecorder w;
    w.header().Add("Cache-Control", "max-age=31536000");
    ServeContent(w, r, "f.ico", kModTime, Content());
    EXPECT_EQ(w.code(), 416);
    EXPECT_EQ(w.sent_header().Get("Content-Range"), c.content_range);
    EXPECT_FALSE(w.sent_header().Has("Cache-Control"));
    EXPECT_FALSE(w.sent_header().Has("Last-Modified"));
  }
}

TEST(ServeContent, MultipleRangesAsMultipart) {
  const std::string all = Content();
  Served got = Serve("GET", {{"Range", "bytes=0-9,20-29,-3"}});
  ASSERT_EQ(got.code, 206);
  std::string ctype = got.header.Get("Content-Type");
  ASSERT_TRUE(ctype.starts_with("multipart/byteranges; boundary=")) << ctype;
  std::string boundary = ctype.substr(ctype.find('=') + 1);
  ASSERT_FALSE(boundary.empty());
  std::string want;
  auto part = [&](std::string_view range, std::string_view bytes, bool first) {
    want += first ? "--" : "\r\n--";
    want += boundary + "\r\nContent-Range: " + std::string(range) +
            "\r\nContent-Type: text/css; charset=utf-8\r\n\r\n" + std::string(bytes);
  };
  part("bytes 0-9/100", all.substr(0, 10), true);
  part("bytes 20-29/100", all.substr(20, 10), false);
  part("bytes 97-99/100", all.substr(97), false);
  want += "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(got.body, want);
  EXPECT_EQ(got.header.Get("Content-Length"), std::to_string(want.size()));
}

TEST(ServeContent, ConditionalRequestsOnTheModificationTime) {
  const std::string all = Content();
  const std::string kEarlier = "Mon, 02 Jan 2006 15:04:04 GMT";
  const std::string kLater = "Tue, 03 Jan 2006 00:00:00 GMT";
  struct {
    std::string_view name;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    Clock::time_point modtime;
    int code;
    std::string body;
  } cases[] = {
      {"not modified since its own date",
       "GET",
       {{"If-Modified-Since", std::string(kModDate)}},
       kModTime,
       304,
       ""},
      {"not modified, asctime form",
       "HEAD",
       {{"If-Modified-Since", "Mon Jan  2 15:04:05 2006"}},
       kModTime,
       304,
       ""},
      {"modified after the date", "GET", {{"If-Modified-Since", kEarlier}}, kModTime, 200, all},
      {"modification date unknown: never 304",
       "GET",
       {{"If-Modified-Since", kLater}},
       Clock::time_point{},
       200,
       all},
      {"unparsable date ignored", "GET", {{"If-Modified-Since", "yesterday"}}, kModTime, 200, all},
      {"only GET and HEAD revalidate", "POST", {{"If-Modified-Since", kLater}}, kModTime, 200, all},
      {"unmodified since a later date",
       "GET",
       {{"If-Unmodified-Since", kLater}},
       kModTime,
       200,
       all},
      {"modified since: precondition fails",
       "GET",
       {{"If-Unmodified-Since", kEarlier}},
       kModTime,
       412,
       ""},
      {"If-Match of any representation", "GET", {{"If-Match", "*"}}, kModTime, 200, all},
      {"If-Match of a tag nobody has", "GET", {{"If-Match", "\"v1\""}}, kModTime, 412, ""},
      {"If-None-Match of a tag nobody has",
       "GET",
       {{"If-None-Match", "\"v1\""}},
       kModTime,
       200,
       all},
      {"If-Range date matches: range served",
       "GET",
       {{"Range", "bytes=0-9"}, {"If-Range", std::string(kModDate)}},
       kModTime,
       206,
       all.substr(0, 10)},
      {"If-Range date stale: whole file",
       "GET",
       {{"Range", "bytes=0-9"}, {"If-Range", kEarlier}},
       kModTime,
       200,
       all},
      {"If-Range without a known date: whole file",
       "GET",
       {{"Range", "bytes=0-9"}, {"If-Range", std::string(kModDate)}},
       Clock::time_point{},
       200,
       all},
      {"If-Range with an entity tag: whole file",
       "GET",
       {{"Range", "bytes=0-9"}, {"If-Range", "\"v1\""}},
       kModTime,
       200,
       all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Served got = Serve(c.method, c.headers, c.modtime);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.body, c.method == "HEAD" ? "" : c.body);
    if (c.code == 304) {
      EXPECT_FALSE(got.header.Has("Content-Type"));
      EXPECT_FALSE(got.header.Has("Content-Length"));
      EXPECT_EQ(got.header.Get("Last-Modified"), kModDate);
    }
  }
}

TEST(HTTPDate, ParsesTheThreeFormatsAndFormatsIMF) {
  const auto want = Clock::time_point(1136214245s);
  struct {
    std::string_view text;
    bool ok;
  } cases[] = {
      {"Mon, 02 Jan 2006 15:04:05 GMT", true},  {"Monday, 02-Jan-06 15:04:05 GMT", true},
      {"Mon Jan  2 15:04:05 2006", true},       {"Mon Jan 02 15:04:05 2006", true},
      {"Mon, 02 Jan 2006 15:04:05 UTC", false}, {"Mon, 31 Feb 2006 15:04:05 GMT", false},
      {"Mon, 02 Jan 2006 25:04:05 GMT", false}, {"Mon, 02 Jan 2006 15:04:05 GMT ", false},
      {"2006-01-02T15:04:05Z", false},          {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseHTTPDate(c.text);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, want);
    }
  }
  EXPECT_EQ(*ParseHTTPDate("Sunday, 06-Nov-94 08:49:37 GMT"), Clock::time_point(784111777s));
  EXPECT_EQ(FormatHTTPDate(kModTime), kModDate);
  EXPECT_EQ(FormatHTTPDate(Clock::time_point(784111777s)), "Sun, 06 Nov 1994 08:49:37 GMT");
}

}  // namespace
}  // namespace platform::http
