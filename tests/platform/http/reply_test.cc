/*
 * Checks the reply helpers and the rules of the response writer without a network. A test calls a
 * helper or the writer on a ResponseRecorder, then reads back the status, body and headers.
 * header() can still be changed after the status is fixed, but sent_header() is the snapshot taken
 * at that moment, so the checks read the snapshot.
 */
#include "platform/http/reply.h"

#include <gtest/gtest.h>

#include "platform/http/write_error.h"
#include "support/response_recorder.h"

namespace platform::http {
namespace {

// A relative url is joined to the request path up to its last slash, then cleaned: "../c/" from
// "/a/b" becomes "/a/../c/" and so "/c/", with the trailing slash kept. A url with a scheme or a
// host goes out as given.
TEST(Redirect, ResolvesRelativeTargetsAgainstTheRequestPath) {
  struct {
    std::string_view request_target;
    std::string_view url;
    std::string_view location;
  } cases[] = {
      {"/a/b", "c", "/a/c"},
      {"/a/b/", "c", "/a/b/c"},
      {"/a/b", "../c/", "/c/"},
      {"/a/b", "./", "/a/"},
      {"/a/b", "", "/a/"},
      {"/a/b", "/x/./y//z", "/x/y/z"},
      {"/a/b", "../../../x", "/x"},
      {"/a/b", "c?x=1/../y", "/a/c?x=1/../y"},  // the query is left alone
      {"/a/b", "http://example.com/x/../y", "http://example.com/x/../y"},
      {"/a/b", "//example.com/x/../y", "//example.com/x/../y"},
      {"/a/b", "mailto:x@example.com", "mailto:x@example.com"},
      {"/a/b", "%zz/../x", "%zz/../x"},  // not a URL: passed on untouched
      {"/a/b", "c:d", "c:d"},            // a scheme, not a path
      {"/a/b", "\xC3\xA9t\xC3\xA9", "/a/%c3%a9t%c3%a9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request_target) + " -> " + std::string(c.url));
    Request r = test_support::NewRequest("GET", c.request_target);
    test_support::ResponseRecorder w;
    Redirect(w, r, c.url, 302);
    EXPECT_EQ(w.code(), 302);
    EXPECT_EQ(w.sent_header().Get("Location"), c.location);
  }
}

TEST(Redirect, BodyAndContentTypeByMethod) {
  struct {
    std::string_view method;
    bool preset_type;
    std::string_view want_type;
    std::string_view want_body;
  } cases[] = {
      {"GET", false, "text/html; charset=utf-8",
       "<a href=\"/x?a=1&amp;b=&#34;&lt;2&gt;&#39;\">Found</a>.\n\n"},
      {"HEAD", false, "text/html; charset=utf-8", ""},
      {"POST", false, "", ""},
      {"GET", true, "application/json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.preset_type ? " with type" : ""));
    Request r = test_support::NewRequest(c.method, "/from");
    test_support::ResponseRecorder w(c.method == "HEAD");
    if (c.preset_type) w.header().Set("Content-Type", "application/json");
    // The url holds an ampersand, both kinds of quote and both angle brackets, so the expected
    // body shows each one escaped inside the href.
    Redirect(w, r, "/x?a=1&b=\"<2>'", 302);
    EXPECT_EQ(w.sent_header().Get("Content-Type"), c.want_type);
    EXPECT_EQ(w.body(), c.want_body);
  }
}

TEST(Error, PlainTextNosniffWithoutStaleLength) {
  test_support::ResponseRecorder w;
  // A length set for some other body must go: the text sent here is 19 bytes with the newline
  // Error adds, not 1234.
  w.header().Set("Content-Length", "1234");
  w.header().Set("Content-Type", "image/png");
  Error(w, "tessaron: bad size", 400);
  EXPECT_EQ(w.code(), 400);
  EXPECT_FALSE(w.sent_header().Has("Content-Length"));
  EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.sent_header().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.body(), "tessaron: bad size\n");
}

TEST(StatusText, KnownAndUnknown) {
  EXPECT_EQ(StatusText(200), "OK");
  EXPECT_EQ(StatusText(301), "Moved Permanently");
  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(418), "I'm a teapot");
  EXPECT_EQ(StatusText(431), "Request Header Fields Too Large");
  EXPECT_EQ(StatusText(599), "");
}

TEST(SanitizeHeaderValue, ReplacesLineBreaksAndNul) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of the literal; without it the string would end at the
  // embedded NUL. CR and LF each become one space, hence the two spaces after "a".
  EXPECT_EQ(SanitizeHeaderValue("a\r\nSet-Cookie: x\0y"sv), "a  Set-Cookie: x y");
  EXPECT_EQ(SanitizeHeaderValue("plain"), "plain");
}

// The writer rules every handler relies on, checked on the writer the server uses.
TEST(ResponseWriterRules, FirstStatusWinsAndHeaderIsSnapshotted) {
  test_support::ResponseRecorder w;
  w.header().Set("X-Early", "1");
  w.WriteHeader(201);
  w.WriteHeader(500);
  w.header().Set("X-Late", "1");
  ASSERT_TRUE(w.Write("x").has_value());
  EXPECT_EQ(w.code(), 201);
  EXPECT_TRUE(w.sent_header().Has("X-Early"));
  EXPECT_FALSE(w.sent_header().Has("X-Late"));
}

TEST(ResponseWriterRules, NoBodyForStatusesWithoutOne) {
  for (int code : {100, 204, 304}) {
    SCOPED_TRACE(code);
    test_support::ResponseRecorder w;
    w.WriteHeader(code);
    auto written = w.Write("x");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), WriteError::kBodyNotAllowed);
  }
  test_support::ResponseRecorder w;
  w.header().Set("Content-Length", "3");
  // Two of the 3 declared bytes are used here, so the next two would make 4 and that write is
  // refused.
  EXPECT_EQ(w.Write("ab").value(), 2u);
  EXPECT_EQ(w.Write("cd").error(), WriteError::kContentLength);
}

// No status line can carry such a code, so the request is given up rather than answered.
TEST(ResponseWriterRules, InvalidStatusAborts) {
  // The values sit outside the three-digit range, with 99 and 1000 just past its two ends.
  for (int code : {0, 99, 1000}) {
    SCOPED_TRACE(code);
    test_support::ResponseRecorder w;
    w.WriteHeader(code);
    EXPECT_TRUE(w.aborted());
    EXPECT_EQ(w.Write("x").error(), WriteError::kAborted);
  }
}

}  // namespace
}  // namespace platform::http
