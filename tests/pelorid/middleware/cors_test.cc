#include "pelorid/middleware/cors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>

#include "script_handler.h"
#include "support/captured_log.h"
#include "support/fake_writer.h"
#include "support/response_recorder.h"

namespace pelorid {
namespace {

using platform::http::Request;
using test_support::FakeWriter;
using test_support::scripted;

// A preflight's answer depends on these three request headers, so caches must tell requests apart
// by them. Tests compare the whole string, so order and spacing count.
constexpr char kPreflightVary[] =
    "Origin, Access-Control-Request-Method, Access-Control-Request-Headers";

// A nextCalls of 0 means that the middleware answered by itself, 1 that it passed the request on.
// header() gives "" for an absent header, so has() is what proves absence.
struct Outcome {
  FakeWriter w;
  int nextCalls = 0;
  std::string header(std::string_view name) const { return w.header_.Get(name); }
  bool has(std::string_view name) const { return w.header_.Has(name); }
};

// Sends one request through the middleware in front of a handler answering "next".
Outcome send(const CorsOptions& options, std::string method, std::string origin,
             std::optional<std::string> requestMethod = std::nullopt,
             std::optional<std::string> requestHeaders = std::nullopt,
             platform::log::LineLogger* debug = nullptr) {
  Outcome o;
  auto h = corsHandler(options, debug, scripted({{0, "next"}}, &o.nextCalls));
  Request r;
  r.method = std::move(method);
  r.target = r.path = "/icon";
  if (!origin.empty()) r.header.Set("Origin", origin);
  if (requestMethod) r.header.Set("Access-Control-Request-Method", *requestMethod);
  if (requestHeaders) r.header.Set("Access-Control-Request-Headers", *requestHeaders);
  test_support::RunHandler(h, o.w, r);
  return o;
}

TEST(Cors, PreflightWithDefaultsIsAnsweredHere) {
  Outcome o = send({}, "OPTIONS", "https://any.example", "GET");
  EXPECT_EQ(o.w.status, 204);
  EXPECT_EQ(o.w.body, "");
  EXPECT_EQ(o.nextCalls, 0);
  EXPECT_EQ(o.header("Vary"), kPreflightVary);
  EXPECT_EQ(o.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(o.header("Access-Control-Allow-Methods"), "GET");
  EXPECT_FALSE(o.has("Access-Control-Allow-Headers"));
  EXPECT_FALSE(o.has("Access-Control-Allow-Credentials"));
  EXPECT_FALSE(o.has("Access-Control-Max-Age"));
}

// Refusals still answer 204 with "Vary", but without any allow header.
TEST(Cors, RefusedPreflightGetsOnlyVary) {
  // The braces fill CorsOptions by position: origins, methods, headers, then two flags. An empty
  // list selects the defaults, so a case sets only the list it is about.
  struct {
    const char* name;
    CorsOptions options;
    std::string origin, method;
    std::optional<std::string> headers;
  } cases[] = {
      {"method outside the defaults", {}, "https://a.example", "DELETE", {}},
      {"methods compare case-sensitively",
       {{}, {"PUT"}, {}, false, false},
       "https://a.example",
       "put",
       {}},
      {"no origin", {}, "", "GET", {}},
      {"origin not listed",
       {{"https://a.example"}, {}, {}, false, false},
       "https://c.example",
       "GET",
       {}},
      {"header outside the defaults", {}, "https://a.example", "GET", "content-type, x-token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = send(c.options, "OPTIONS", c.origin, c.method, c.headers);
    EXPECT_EQ(o.w.status, 204);
    EXPECT_EQ(o.nextCalls, 0);
    // Counting the fields also catches a stray header that no check names.
    EXPECT_EQ(o.w.header_.fields().size(), 1u);
    EXPECT_EQ(o.header("Vary"), kPreflightVary);
  }
}

// The origin is allowed in every case, so the verdict hangs on method and headers alone. A
// configured list is not added to the defaults: with {"PUT"}, a requested GET is refused.
TEST(Cors, PreflightHeadersAndMethods) {
  struct {
    const char* name;
    CorsOptions options;
    std::string method;
    std::string headers;
    bool allowed;
  } cases[] = {
      {"default headers, any case and spacing",
       {},
       "POST",
       "Content-Type ,,X-Requested-With",
       true},
      {"configured header, any case", {{}, {}, {"X-Token"}, false, false}, "GET", "x-token", true},
      {"configured list replaces the defaults",
       {{}, {}, {"X-Token"}, false, false},
       "GET",
       "accept",
       false},
      {"header wildcard", {{}, {}, {"x-a", "*"}, false, false}, "GET", "x-anything, y", true},
      {"configured method", {{}, {"PUT", "PATCH"}, {}, false, false}, "PATCH", "", true},
      {"configured list replaces the default methods",
       {{}, {"PUT"}, {}, false, false},
       "GET",
       "",
       false},
      {"OPTIONS always passes", {{}, {"PUT"}, {}, false, false}, "OPTIONS", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = send(c.options, "OPTIONS", "https://a.example", c.method, c.headers);
    EXPECT_EQ(o.w.status, 204);
    EXPECT_EQ(o.has("Access-Control-Allow-Origin"), c.allowed);
    if (!c.allowed) continue;
    // Only the requested method comes back, not the configured list: with PUT and PATCH allowed,
    // asking for PATCH yields "PATCH".
    EXPECT_EQ(o.header("Access-Control-Allow-Methods"), c.method);
    // Requested headers are echoed as sent; an empty list adds no header.
    EXPECT_EQ(o.has("Access-Control-Allow-Headers"), !c.headers.empty());
    EXPECT_EQ(o.header("Access-Control-Allow-Headers"), c.headers);
  }
}

// Only OPTIONS with a non-empty requested method is a preflight. Anything else reaches the next
// handler even when its origin or method is not allowed; the refusal is just the missing allow
// header, on which a browser withholds the answer from the script.
TEST(Cors, ActualRequestsGoOnWithVaryAndAllowOrigin) {
  struct {
    const char* name;
    std::string method, origin;
    std::optional<std::string> requestMethod;
    const char* allowOrigin;  // nullptr: no header
  } cases[] = {
      {"GET with origin", "GET", "https://a.example", {}, "*"},
      {"no origin", "GET", "", {}, nullptr},
      {"method outside the defaults", "PUT", "https://a.example", {}, nullptr},
      {"OPTIONS without a requested method", "OPTIONS", "https://a.example", {}, "*"},
      {"OPTIONS with an empty requested method", "OPTIONS", "https://a.example", "", "*"},
      {"a requested method does not make GET a preflight", "GET", "https://a.example", "PUT", "*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = send({}, c.method, c.origin, c.requestMethod);
    EXPECT_EQ(o.nextCalls, 1);
    EXPECT_EQ(o.w.status, 200);
    EXPECT_EQ(o.w.body, "next");
    // Refused requests and those without an origin carry Vary too, since a shared cache could
    // otherwise reuse an answer for the wrong origin.
    EXPECT_EQ(o.w.header_.Values("Vary"), std::vector<std::string>{"Origin"});
    EXPECT_EQ(o.has("Access-Control-Allow-Origin"), c.allowOrigin != nullptr);
    if (c.allowOrigin) {
      EXPECT_EQ(o.header("Access-Control-Allow-Origin"), c.allowOrigin);
    }
    EXPECT_FALSE(o.has("Access-Control-Allow-Methods"));
  }
}

TEST(Cors, ConfiguredOrigins) {
  struct {
    std::vector<std::string> allowed;
    std::string origin;
    bool ok;
  } cases[] = {
      {{"https://a.example", "https://*.b.example"}, "https://x.b.example", true},
      {{"https://a.example", "https://*.b.example"}, "https://c.example", false},
      {{"https://a.example", "https://*.b.example"}, "https://b.example", false},
      {{"https://a.example", "https://*.b.example"}, "HTTPS://A.Example", true},
      {{"HTTPS://*.B.EXAMPLE"}, "https://x.b.example", true},
      // Prefix and suffix may not share characters: "https://a" is too short for "https://a*a".
      {{"https://a*a"}, "https://a", false},
      {{"https://a*a"}, "https://aa", true},
      // Entries are not trimmed: the second one begins with a space and matches nothing.
      {{"https://a.example", " https://b.example"}, "https://b.example", false},
      {{"https://a.example", " https://b.example"}, "https://a.example", true},
      {{"https://a.example", "*"}, "https://z.example", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.allowed) + " " + c.origin);
    CorsOptions options{c.allowed, {}, {}, false, false};
    // A bare "*" anywhere in the list changes the answer for every origin, even beside exact
    // entries.
    bool star = std::ranges::find(c.allowed, "*") != c.allowed.end();
    // An allowed origin is echoed as sent, or "*" when every origin is allowed.
    std::string want = c.ok ? (star ? "*" : c.origin) : "";
    EXPECT_EQ(send(options, "GET", c.origin).header("Access-Control-Allow-Origin"), want);
    Outcome pre = send(options, "OPTIONS", c.origin, "GET");
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), want);
  }
}

TEST(Cors, CredentialsAccompanyAllowedAnswersOnly) {
  CorsOptions options;
  options.allowCredentials = true;
  Outcome pre = send(options, "OPTIONS", "https://a.example", "GET");
  EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(pre.header("Access-Control-Allow-Credentials"), "true");
  Outcome actual = send(options, "GET", "https://a.example");
  EXPECT_EQ(actual.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(actual.header("Access-Control-Allow-Credentials"), "true");
  // With the option on, a request without an origin and a refused method still get no credentials
  // header.
  EXPECT_FALSE(send(options, "GET", "").has("Access-Control-Allow-Credentials"));
  EXPECT_FALSE(send(options, "OPTIONS", "https://a.example", "DELETE")
                   .has("Access-Control-Allow-Credentials"));
}

TEST(Cors, DebugLinesOnlyWhenSwitchedOn) {
  test_support::CapturedLog quiet;
  send({}, "OPTIONS", "https://a.example", "GET", std::nullopt, &quiet.log());
  EXPECT_EQ(quiet.contents(), "");

  CorsOptions options;
  options.debug = true;
  test_support::CapturedLog out("[cors] ");
  send(options, "OPTIONS", "https://a.example", "DELETE", std::nullopt, &out.log());
  send(options, "GET", "https://a.example", std::nullopt, std::nullopt, &out.log());
  std::string lines = out.contents();
  EXPECT_NE(lines.find("DELETE"), std::string::npos) << lines;
  EXPECT_NE(lines.find("https://a.example"), std::string::npos) << lines;
  EXPECT_TRUE(std::regex_search(lines, std::regex(R"((^|\n)\[cors\] [^\n]*GET)"))) << lines;
}

TEST(Cors, DebugGoesToStandardOutputByDefault) {
  CorsOptions options;
  options.debug = true;
  ::testing::internal::CaptureStdout();
  // No logger is passed, so the null default applies.
  send(options, "GET", "https://a.example");
  std::string lines = ::testing::internal::GetCapturedStdout();
  // The space right after the seconds rules out microseconds in the time.
  EXPECT_TRUE(
      std::regex_search(lines, std::regex(R"(^\[cors\] \d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^.\d])")))
      << lines;
}

}  // namespace
}  // namespace pelorid
