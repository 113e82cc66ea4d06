#include "pelorid/middleware/logging.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <regex>

#include "script_handler.h"
#include "support/captured_log.h"
#include "support/fake_writer.h"
#include "support/response_recorder.h"

namespace pelorid {
namespace {

using platform::http::Request;
using test_support::CapturedLog;
using test_support::FakeWriter;
using test_support::scripted;
using test_support::Step;

Request request(std::string method, std::string target) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  // "/x?y=1" gives the path "/x"; without a '?', find() returns npos and substr() keeps the whole
  // target.
  r.path = r.target.substr(0, r.target.find('?'));
  return r;
}

// The line as logged, with the elapsed time (not fixed) replaced by "T".
std::string withoutTime(std::string line) {
  // The pattern consumes one space on each side and puts both back, so " 0.12ms " becomes " Tms "
  // and the double space left by a missing referer survives.
  return std::regex_replace(line, std::regex(R"( \d+\.\d\dms )"), " Tms ");
}

TEST(RequestLogger, WritesOneLinePerRequest) {
  CapturedLog out("server: ", platform::log::LineLogger::kDate | platform::log::LineLogger::kTime |
                                  platform::log::LineLogger::kMicroseconds);
  auto handler = newLoggingMux(out.log(), scripted({{200, ""}, {0, "OK"}}));
  Request r = request("GET", "/up");
  r.header.Set("User-Agent", "curl/8.5.0");
  FakeWriter w;
  test_support::RunHandler(handler, w, r);
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "OK");
  // No referer leaves two spaces in a row.
  EXPECT_TRUE(std::regex_match(out.contents(),
                               std::regex(R"(server: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} )"
                                          R"(GET /up 200 "curl/8\.5\.0"  \d+\.\d\dms 2\n)")))
      << out.contents();
}

TEST(RequestLogger, ReportsTargetHeadersStatusAndLength) {
  struct {
    const char* name;
    std::string method, target, agent, referer;
    std::vector<Step> steps;
    bool failWrites;
    std::string want;
  } cases[] = {
      {"nothing written", "GET", "/x?y=1", "", "", {}, false, "GET /x?y=1 0 \"\"  Tms 0\n"},
      {"absolute target, headers unescaped",
       "HEAD",
       "http://h.example/a?b=%20",
       "a \"b\" %s",
       "https://r.example/?q=1",
       {{0, "abc"}, {0, "de"}},
       false,
       "HEAD http://h.example/a?b=%20 200 \"a \"b\" %s\" https://r.example/?q=1 Tms 5\n"},
      {"last status wins",
       "POST",
       "/p",
       "",
       "",
       {{404, ""}, {500, ""}, {0, "x"}},
       false,
       "POST /p 500 \"\"  Tms 1\n"},
      {"body before status",
       "GET",
       "/b",
       "",
       "",
       {{0, "xy"}, {404, ""}},
       false,
       "GET /b 404 \"\"  Tms 2\n"},
      {"failed writes are not counted",
       "GET",
       "/f",
       "",
       "",
       {{0, "lost"}},
       true,
       "GET /f 200 \"\"  Tms 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog out;
    Request r = request(c.method, c.target);
    if (!c.agent.empty()) r.header.Set("User-Agent", c.agent);
    if (!c.referer.empty()) r.header.Set("Referer", c.referer);
    FakeWriter w;
    w.failWrites = c.failWrites;
    test_support::RunHandler(newLoggingMux(out.log(), scripted(c.steps)), w, r);
    EXPECT_EQ(withoutTime(out.contents()), c.want);
  }
}

TEST(RequestLogger, LeavesNoLineForAbortedOrFailedRequests) {
  CapturedLog out;
  FakeWriter aborted, failed;
  Request r = request("GET", "/icons");
  test_support::RunHandler(newLoggingMux(out.log(), scripted({{0, "partial"}}, nullptr, true)),
                           aborted, r);
  EXPECT_THROW(test_support::RunHandler(
                   newLoggingMux(out.log(), scripted({}, nullptr, false, true)), failed, r),
               std::runtime_error);
  EXPECT_EQ(out.contents(), "");
}

// Lines wait for the end of the loop's turn. A loop that ends before then loses none: the
// handler's last owner writes them.
TEST(RequestLogger, LinesOfALoopThatEndsFirstAreStillWritten) {
  CapturedLog out;
  {
    auto handler = newLoggingMux(out.log(), scripted({{200, ""}, {0, "OK"}}));
    Request a = request("GET", "/a");
    Request b = request("GET", "/b");
    FakeWriter wa, wb;
    {
      boost::asio::io_context io;
      boost::asio::co_spawn(io, handler(wa, a), boost::asio::detached);
      boost::asio::co_spawn(io, handler(wb, b), boost::asio::detached);
      // Stops once the second request is answered, before the loop reaches the queued write.
      while (wb.status == 0) io.run_one();
    }
    EXPECT_EQ(wb.status, 200);
  }
  EXPECT_EQ(withoutTime(out.contents()), "GET /a 200 \"\"  Tms 2\nGET /b 200 \"\"  Tms 2\n");
}

// The wrapper must pass calls through, not just watch them.
TEST(LoggingWriter, ForwardsToTheWrappedWriter) {
  FakeWriter inner;
  loggingWriter lw(inner);
  lw.header().Set("X-A", "1");
  lw.WriteHeader(201);
  lw.WriteHeader(202);
  auto n = lw.Write("hello");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 5u);
  EXPECT_EQ(inner.header_.Get("X-A"), "1");
  EXPECT_EQ(inner.writeHeaderCalls, 2);
  // The two sides differ on purpose: FakeWriter keeps the first status, 201, while the wrapper
  // records the last, 202.
  EXPECT_EQ(inner.status, 201);
  EXPECT_EQ(inner.body, "hello");
  EXPECT_EQ(lw.status, 202);
  EXPECT_EQ(lw.length, 5);

  inner.failWrites = true;
  auto failed = lw.Write("more");
  EXPECT_FALSE(failed.has_value());
  // Still the 5 bytes of "hello"; the failed "more" adds nothing.
  EXPECT_EQ(lw.length, 5);
  lw.Abort();
  EXPECT_TRUE(inner.aborted());
  EXPECT_TRUE(lw.aborted());
}

}  // namespace
}  // namespace pelorid
