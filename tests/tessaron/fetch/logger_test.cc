#include "tessaron/fetch/logger.h"

#include <gtest/gtest.h>

#include "fetch_test_util.h"
#include "platform/curl/url.h"
#include "tessaron/fetch/http_client.h"

namespace tessaron {
namespace {

Request RequestFor(std::string_view url) {
  return Request("GET",
                 std::make_shared<const platform::curl::Url>(*platform::curl::Url::Parse(url)));
}

TEST(DefaultLogger, LineFormats) {
  testing::Pipe pipe;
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
    EXPECT_EQ(testing::MessageOfLogLine(line).value_or("malformed: " + line), c.want);
  }
}

}  // namespace
}  // namespace tessaron
