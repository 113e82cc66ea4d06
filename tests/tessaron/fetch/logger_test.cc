#include "tessaron/fetch/logger.h"

#include <gtest/gtest.h>

#include "platform/curl/url.h"
#include "support/fetch_fakes.h"
#include "tessaron/fetch/http_client.h"

namespace tessaron {
namespace {

Request RequestFor(std::string_view url) {
  return Request("GET",
                 std::make_shared<const platform::curl::Url>(*platform::curl::Url::Parse(url)));
}

TEST(DefaultLogger, LineFormats) {
  test_support::Pipe pipe;
  auto logger = NewDefaultLogger(pipe.fd());
  Response ok;
  ok.StatusCode = 200;
  ok.ContentLength = 5;
  Response unknown;
  unknown.StatusCode = 404;
  const platform::Error err("Get \"http://h.test/p\": boom");

  struct {
    std::function<void()> log;
    std::string want;  // after the stamp
  } cases[] = {
      {[&] { logger->LogError(platform::Error("boom")); }, "ERR: boom"},
      {[&] {
         logger->LogResponse(RequestFor("http://h.test/p"), &ok, std::chrono::nanoseconds(1234567),
                             nullptr);
       },
       "GET http://h.test/p 200 1.23ms 5"},
      // An unknown length is -1; a password never reaches the log.
      {[&] {
         logger->LogResponse(RequestFor("http://u:secret@h.test"), &unknown,
                             std::chrono::milliseconds(2), nullptr);
       },
       "GET http://u:***@h.test 404 2.00ms -1"},
      {[&] {
         logger->LogResponse(RequestFor("http://h.test/p"), nullptr,
                             std::chrono::nanoseconds(5006000), &err);
       },
       "Error: GET http://h.test/p Get \"http://h.test/p\": boom 5.01ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    c.log();
    std::string line = pipe.Drain();
    EXPECT_EQ(test_support::MessageOfLogLine(line).value_or("malformed: " + line), c.want);
  }
}

// Error texts carry bytes that remote sites chose (a Location header, a host name in a resolver
// error). Each record is still exactly one line, whatever they hold.
TEST(DefaultLogger, HostileBytesNeverSplitARecord) {
  test_support::Pipe pipe;
  auto logger = NewDefaultLogger(pipe.fd());
  const Request req = RequestFor("http://h.test/p");
  struct {
    std::string error;  // as the client or the cache reports it
    std::string want;   // how the record shows it
  } cases[] = {
      {"Get \"http://h.test/p\": lookup evil\nhttp:  2026/01/01 00:00:00.000000 GET forged",
       "Get \"http://h.test/p\": lookup evil\\nhttp:  2026/01/01 00:00:00.000000 GET forged"},
      {"cr\rlf\ntab\tnul" + std::string(1, '\0') + "esc\x1b", R"(cr\rlf\ntab\tnul\x00esc\x1b)"},
      {"nel\u0085ls\u2028ps\u2029c1\u009b", R"(nel\u0085ls\u2028ps\u2029c1\u009b)"},
      // Invalid UTF-8: a lone continuation byte, an overlong line feed, a surrogate.
      {"lone\x85 overlong\xc0\x8a surrogate\xed\xa0\x80",
       R"(lone\x85 overlong\xc0\x8a surrogate\xed\xa0\x80)"},
      // Quotes and backslashes of the client's own quoting stay as they are.
      {R"(Get "http://h.test/\x01": boom)", R"(Get "http://h.test/\x01": boom)"},
      {"bücher.test", "bücher.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const platform::Error err(c.error);
    logger->LogError(err);
    logger->LogResponse(req, nullptr, std::chrono::milliseconds(1), &err);
    std::string lines = pipe.Drain();
    auto nl = lines.find('\n');
    ASSERT_NE(nl, std::string::npos) << lines;
    EXPECT_EQ(
        test_support::MessageOfLogLine(lines.substr(0, nl + 1)).value_or("malformed: " + lines),
        "ERR: " + c.want);
    EXPECT_EQ(test_support::MessageOfLogLine(lines.substr(nl + 1)).value_or("malformed: " + lines),
              "Error: GET http://h.test/p " + c.want + " 1.00ms");
  }
}

}  // namespace
}  // namespace tessaron
