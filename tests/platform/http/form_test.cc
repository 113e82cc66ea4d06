#include <gtest/gtest.h>

#include "platform/http/form_internal.h"
#include "platform/http/request.h"
#include "support/response_recorder.h"

namespace platform::http {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ParseQuery, Table) {
  struct {
    std::string_view in;
    Pairs want;
  } cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"q=a+b%20c%2B", {{"q", "a b c+"}}},
      {"k", {{"k", ""}}},
      {"=v", {{"", "v"}}},
      {"&&a=1&", {{"a", "1"}}},
      {"a=1;b=2", {}},  // ";" no longer separates pairs
      {"a=1&b=2;c=3&d=4", {{"a", "1"}, {"d", "4"}}},
      {"x=%zz&y=1&%4=2", {{"y", "1"}}},  // bad escapes drop their pair only
      {"a=b=c", {{"a", "b=c"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ParseQuery(c.in).pairs(), c.want);
  }
}

TEST(Unescape, PathKeepsPlusQueryMakesSpace) {
  EXPECT_EQ(PathUnescape("a%2Fb+c%41"), "a/b+cA");
  EXPECT_EQ(QueryUnescape("a%2Fb+c"), "a/b c");
  EXPECT_EQ(PathUnescape("%e2%98%83"), "\xE2\x98\x83");
  for (std::string_view bad : {"%", "%4", "%zz", "a%4g", "%%"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(PathUnescape(bad).has_value());
    EXPECT_FALSE(QueryUnescape(bad).has_value());
  }
}

TEST(Values, GetAllHas) {
  Values v;
  v.Add("a", "1");
  v.Add("b", "2");
  v.Add("a", "3");
  EXPECT_EQ(v.Get("a"), "1");
  EXPECT_EQ(v.All("a"), (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(v.Has("b"));
  EXPECT_FALSE(v.Has("A"));  // names are case-sensitive
  EXPECT_EQ(v.Get("c"), "");
}

Request WithBody(std::string_view method, std::string_view target, std::string_view type,
                 std::string_view body) {
  Request r = test_support::NewRequest(method, target, body);
  if (!type.empty()) r.header.Set("Content-Type", type);
  return r;
}

TEST(Form, QueryAlone) {
  Request r = test_support::NewRequest("GET", "/x?url=example.com&size=32..64..128");
  EXPECT_EQ(r.FormValue("url"), "example.com");
  EXPECT_EQ(r.FormValue("size"), "32..64..128");
  EXPECT_EQ(r.FormValue("absent"), "");
}

// Body fields must come before query fields, and only for methods that carry forms.
TEST(Form, UrlEncodedBodyFirstForPostPutPatch) {
  for (std::string_view method : {"POST", "PUT", "PATCH"}) {
    SCOPED_TRACE(method);
    Request r = WithBody(method, "/x?a=query&q=1",
                         "application/x-www-form-urlencoded; charset=UTF-8", "a=body&b=%21+x");
    EXPECT_EQ(r.FormValue("a"), "body");
    EXPECT_EQ(r.Form().All("a"), (std::vector<std::string>{"body", "query"}));
    EXPECT_EQ(r.FormValue("b"), "! x");
    EXPECT_EQ(r.FormValue("q"), "1");
  }
  for (std::string_view method : {"GET", "DELETE", "post"}) {
    SCOPED_TRACE(method);
    Request r = WithBody(method, "/x?a=query", "application/x-www-form-urlencoded", "a=body");
    EXPECT_EQ(r.FormValue("a"), "query");
  }
}

TEST(Form, BodyOfOtherTypesIsIgnored) {
  for (std::string_view type : {"", "text/plain", "application/json", "multipart/form-data"}) {
    SCOPED_TRACE(type);
    Request r = WithBody("POST", "/x?a=query", type, "a=body");
    EXPECT_EQ(r.Form().All("a"), (std::vector<std::string>{"query"}));
  }
}

constexpr std::string_view kMultipart =
    "preamble to skip\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"a\"\r\n"
    "\r\n"
    "first\r\nline two\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"upload\"; filename=\"f.txt\"\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "file bytes are not a value\r\n"
    "--XyZ\r\n"
    "content-disposition: form-data; name=\"qp\"\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "caf=C3=A9 soft=\r\nbreak\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"empty\"\r\n"
    "\r\n"
    "\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"tricky\"\r\n"
    "\r\n"
    "--XyZz is not a boundary\r\n"
    "--XyZ--\r\n"
    "epilogue";

TEST(Form, MultipartValuesBeforeQuery) {
  Request r = WithBody("POST", "/x?a=query", "multipart/form-data; boundary=XyZ", kMultipart);
  EXPECT_EQ(r.Form().All("a"), (std::vector<std::string>{"first\r\nline two", "query"}));
  EXPECT_FALSE(r.Form().Has("upload"));
  EXPECT_EQ(r.FormValue("qp"), "caf\xC3\xA9 softbreak");
  EXPECT_TRUE(r.Form().Has("empty"));
  EXPECT_EQ(r.FormValue("empty"), "");
  EXPECT_EQ(r.FormValue("tricky"), "--XyZz is not a boundary");
}

TEST(Form, MultipartWithBareLineFeeds) {
  Request r = WithBody("POST", "/x", "multipart/form-data; boundary=\"b\"",
                       "--b\nContent-Disposition: form-data; name=\"k\"\n\nv\n--b--\n");
  EXPECT_EQ(r.FormValue("k"), "v");
}

// A body cut short must not yield half a form.
TEST(Form, MalformedMultipartAddsNothing) {
  for (std::string_view body : {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end",
                                "--XyZ\r\nno header end", "no boundary at all",
                                "--XyZ\r\nContent-Disposition: form-data; "
                                "name=\"a\"\r\n\r\nx\r\n--XyZ\r\nbroken header\r\n\r\n"}) {
    SCOPED_TRACE(body);
    Request r = WithBody("POST", "/x?q=1", "multipart/form-data; boundary=XyZ", body);
    EXPECT_EQ(r.Form().pairs(), (Pairs{{"q", "1"}}));
  }
}

TEST(ParseMediaType, TypeAndParameters) {
  auto m = internal::ParseMediaType(" Multipart/Form-Data ; Boundary=\"a b\\\"c\" ; x=1;");
  EXPECT_EQ(m.type, "multipart/form-data");
  ASSERT_TRUE(m.paramsValid);
  ASSERT_NE(m.Param("boundary"), nullptr);
  EXPECT_EQ(*m.Param("boundary"), "a b\"c");
  EXPECT_EQ(*m.Param("x"), "1");

  EXPECT_EQ(internal::ParseMediaType("form-data; name=a").type, "form-data");
  EXPECT_EQ(internal::ParseMediaType("text/").type, "");
  EXPECT_EQ(internal::ParseMediaType("text/plain extra").type, "");
  auto bad = internal::ParseMediaType("text/plain; =x");
  EXPECT_EQ(bad.type, "text/plain");
  EXPECT_FALSE(bad.paramsValid);
  EXPECT_EQ(internal::ParseMediaType("a/b; x=1; x=2").type, "");  // conflicting repeat
}

}  // namespace
}  // namespace platform::http
