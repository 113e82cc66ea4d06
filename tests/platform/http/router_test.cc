/*
 * Checks how the router picks a route, when it redirects instead, and what it answers when nothing
 * fits. Handlers made by Named write their own pattern as the body, so the body of a 200 tells
 * which route won. Most tests build a request, run router.AsHandler() on a recorder and compare
 * status, Location and body; Match is also asked directly, which skips the redirects.
 */
#include "platform/http/router.h"

#include <gtest/gtest.h>

#include "platform/http/reply.h"
#include "support/response_recorder.h"

namespace platform::http {
namespace {

boost::asio::awaitable<void> WriteName(std::string name, ResponseWriter& w, Request&) {
  (void)w.Write(name);
  // The name is taken by value, so it lives in the coroutine frame and does not depend on the
  // lambda that started it. The writer and request are held by reference and must outlive the
  // coroutine.
  co_return;
}

// A handler that answers with its own name, so a test sees which route served.
Handler Named(std::string name) {
  return [name](ResponseWriter& w, Request& r) { return WriteName(name, w, r); };
}

struct Served {
  int code;
  std::string location;
  std::string body;
};

Served Serve(const Router& router, std::string_view method, std::string_view target) {
  Request r = test_support::NewRequest(method, target);
  test_support::ResponseRecorder w(method == "HEAD");
  test_support::RunHandler(router.AsHandler(), w, r);
  // A missing Location reads as an empty string, so this needs no check for it.
  return {w.code(), w.sent_header().Get("Location"), w.body()};
}

Router RouteTable() {
  Router router;
  // "/a" and "/a/" are both present, so neither redirects to the other, while "/x/" stands alone
  // and "/x" must redirect. "/a b/" holds a plain space because patterns are compared with the
  // decoded path.
  for (std::string pattern : {"/up", "/a", "/a/", "/a/b/", "/lettericons/", "/x/", "/a b/"}) {
    // EXPECT is used because the ASSERT macros cannot return from a function that yields a value.
    EXPECT_TRUE(router.Handle(pattern, Named(pattern)).has_value()) << pattern;
  }
  return router;
}

TEST(Router, RoutesAndRedirects) {
  Router router = RouteTable();
  struct {
    std::string_view method;
    std::string_view target;
    int code;
    std::string_view location_or_body;
  } cases[] = {
      {"GET", "/up", 200, "/up"},
      {"POST", "/up", 200, "/up"},  // no method restriction
      {"GET", "/up?x=1", 200, "/up"},
      {"GET", "/a", 200, "/a"},  // exact beats the subtree of the same name
      {"GET", "/a/", 200, "/a/"},
      {"GET", "/a/zzz", 200, "/a/"},
      {"GET", "/a/b/c/d", 200, "/a/b/"},  // longest subtree wins
      {"GET", "/lettericons/A-64.png", 200, "/lettericons/"},
      {"GET", "/up/", 404, "404 page not found\n"},
      {"GET", "/upx", 404, "404 page not found\n"},
      {"GET", "/nothing", 404, "404 page not found\n"},
      // A subtree root without its slash.
      {"GET", "/lettericons", 301, "/lettericons/"},
      {"GET", "/lettericons?s=1&t=%20", 301, "/lettericons/?s=1&t=%20"},
      {"GET", "/x", 301, "/x/"},
      {"GET", "/a/b", 301, "/a/b/"},
      {"HEAD", "/x", 301, "/x/"},
      // Paths that are not clean.
      {"GET", "//up", 301, "/up"},
      {"GET", "/a/../up?q=1", 301, "/up?q=1"},
      {"GET", "/a/./b/", 301, "/a/b/"},
      {"GET", "/a//", 301, "/a/"},
      {"GET", "/x/../x", 301, "/x/"},       // cleaned, then the subtree slash
      {"GET", "//a%20b/", 301, "/a%20b/"},  // the cleaned path is escaped again
      {"GET", "/a%20b/q", 200, "/a b/"},
      {"GET", "http://example.com/a//b/?q", 301, "/a/b/?q"},
      // CONNECT targets are not cleaned.
      {"CONNECT", "/a/../up", 200, "/a/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.target));
    Served got = Serve(router, c.method, c.target);
    EXPECT_EQ(got.code, c.code);
    // The last column is the Location for a 301 and the body for any other status, so the body of
    // a redirect is not compared here.
    if (c.code == 301) {
      EXPECT_EQ(got.location, c.location_or_body);
    } else {
      EXPECT_EQ(got.body, c.location_or_body);
    }
  }
}

// "/a/bc" belongs to "/a/" and not to "/a/b/", since a subtree pattern must match up to and
// including its slash. "/x" gives an empty name although serving it would redirect to "/x/".
TEST(Router, MatchNamesTheWinningPattern) {
  Router router = RouteTable();
  struct {
    std::string_view path;
    std::string_view want;
  } cases[] = {
      {"/up", "/up"},
      {"/a", "/a"},
      {"/a/b/c", "/a/b/"},
      {"/a/bc", "/a/"},
      {"/lettericons/x", "/lettericons/"},
      {"/nothing", ""},
      {"/x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(router.Match(c.path), c.want);
  }
  // "/" is a subtree that covers every path, so the path that had no match above now has one.
  ASSERT_TRUE(router.Handle("/", Named("/")).has_value());
  EXPECT_EQ(router.Match("/nothing"), "/");
  EXPECT_EQ(Serve(router, "GET", "/nothing").body, "/");
}

TEST(Router, RefusesBadRegistrations) {
  Router router;
  ASSERT_TRUE(router.Handle("/up", Named("1")).has_value());
  auto again = router.Handle("/up", Named("2"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "http: multiple registrations for /up");
  EXPECT_EQ(Serve(router, "GET", "/up").body, "1");  // the first registration stays

  EXPECT_EQ(router.Handle("", Named("x")).error().message(), "http: invalid pattern");
  // A default-built Handler holds no callable, and it is refused at registration instead of
  // failing when a request arrives.
  EXPECT_EQ(router.Handle("/nil", Handler()).error().message(), "http: nil handler");
}

TEST(Router, NotFoundAnswer) {
  Router router;
  Request r = test_support::NewRequest("GET", "/missing");
  test_support::ResponseRecorder w;
  test_support::RunHandler(router.AsHandler(), w, r);
  EXPECT_EQ(w.code(), 404);
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.sent_header().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.body(), "404 page not found\n");
}

// The redirect for a subtree root carries the short HTML body for GET only.
TEST(Router, SubtreeRedirectBodies) {
  Router router = RouteTable();
  Request get = test_support::NewRequest("GET", "/lettericons");
  test_support::ResponseRecorder w;
  test_support::RunHandler(router.AsHandler(), w, get);
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.body(), "<a href=\"/lettericons/\">Moved Permanently</a>.\n\n");

  Request post = test_support::NewRequest("POST", "/lettericons");
  test_support::ResponseRecorder pw;
  test_support::RunHandler(router.AsHandler(), pw, post);
  EXPECT_EQ(pw.code(), 301);
  EXPECT_FALSE(pw.sent_header().Has("Content-Type"));
  EXPECT_EQ(pw.body(), "");
}

TEST(Router, AsteriskTargetIsBadRequest) {
  Router router;
  // With "/" registered there is a route that would answer with its name, so the 400 and the empty
  // body show that "*" was turned away before any handler ran.
  ASSERT_TRUE(router.Handle("/", Named("/")).has_value());
  Request r = test_support::NewRequest("OPTIONS", "*");
  test_support::ResponseRecorder w;
  test_support::RunHandler(router.AsHandler(), w, r);
  EXPECT_EQ(w.code(), 400);
  EXPECT_EQ(w.sent_header().Get("Connection"), "close");
  EXPECT_EQ(w.body(), "");
}

}  // namespace
}  // namespace platform::http
