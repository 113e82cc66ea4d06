// Start-up of the real binary: banner, settings, exit statuses, liveness and the metrics route.
#include <gtest/gtest.h>

#include <regex>

#include "pelorid_process.h"

namespace pelorid::testing {
namespace {

TEST(Startup, BannerAndListenLineThenUpAnswers) {
  RunningPelorid p;
  std::string out = p.process->out();
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(^pelorid \S+ \(\S+\) \(.+\) - \S+\n)"))) << out;
  // The port is chosen at run time, so the pattern is joined from pieces. The time stamp must
  // carry six fractional digits.
  EXPECT_TRUE(std::regex_search(
      out, std::regex("server: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6} "
                      "Starting server on 127\\.0\\.0\\.1:" +
                      std::to_string(p.port) + "\\.\\.\\.\n")))
      << out;

  Response r = Request(p.port, "GET", "/up");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "OK");
  EXPECT_EQ(r.header.Get("content-type"), "text/plain; charset=utf-8");
}

// Relies on CORS being off by default, as otherwise the OPTIONS request here could be taken for
// CORS handling. The explicit zero Content-Length marks the requests as having an empty body.
TEST(Startup, UpAnswersEveryMethod) {
  RunningPelorid p;
  for (const char* method : {"POST", "DELETE", "PROPFIND", "OPTIONS"}) {
    Response r = Request(p.port, method, "/up", {{"Content-Length", "0"}});
    EXPECT_EQ(r.status, 200) << method;
    EXPECT_EQ(r.body, "OK") << method;
  }
  Response head = Request(p.port, "HEAD", "/up");
  EXPECT_EQ(head.status, 200);
  // HEAD reports the length of the body that a GET would send, the two bytes of "OK".
  EXPECT_EQ(head.header.Get("content-length"), "2");
}

// A start that must fail: the settings to add, the expected exit status, and a piece of text that
// has to appear in the named stream.
struct ExitCase {
  std::map<std::string, std::string> env;
  int status;
  std::string stream;  // "out" or "err"
  std::string text;
};

// In these cases status 2 goes with a message on standard error and status 1 with one on standard
// output, so a new case has to name the matching stream.
TEST(Startup, FailuresEndTheProcessWithTheirStatus) {
  const ExitCase cases[] = {
      {{{"HTTP_MAX_AGE_DURATION", "abc"}}, 2, "err", "time: invalid duration \"abc\""},
      {{{"HTTP_MAX_AGE_DURATION", "10"}}, 2, "err", "missing unit"},
      {{{"MAX_ICON_SIZE", " 500"}}, 2, "err", "invalid syntax"},
      {{{"MAX_ICON_SIZE", "99999999999999999999"}}, 2, "err", "out of range"},
      {{{"SHUTDOWN_TIMEOUT", "ten"}}, 2, "err", "SHUTDOWN_TIMEOUT: time: invalid duration \"ten\""},
      {{{"SHUTDOWN_TIMEOUT", "-1s"}}, 2, "err", "SHUTDOWN_TIMEOUT: negative duration -1s"},
      {{{"TEST_CONNECTION_TIMEOUTS", "1s,1s"}}, 2, "err", "TEST_CONNECTION_TIMEOUTS: "},
      {{{"METRICS_PATH", "/up"}}, 2, "err", "/up"},
      {{{"METRICS_PATH", "metrics"}}, 1, "out", "METRICS_PATH must start with a slash"},
      {{{"PORT", "   "}, {"ADDRESS", "127.0.0.1"}}, 1, "out", "cannot start server: "},
      {{{"PORT", "99999"}, {"ADDRESS", "127.0.0.1"}}, 1, "out", "cannot start server: "},
      {{{"PINNED_HOSTS_FOR_TEST", "site.test:80:192.0.2.1"}},
       2,
       "err",
       "PINNED_HOSTS_FOR_TEST: pinned host \"site.test:80:192.0.2.1\" is not a loopback address"},
      {{{"TLS_EXTRA_CA_FILE", "/nonexistent/ca.pem"}},
       2,
       "err",
       "TLS_EXTRA_CA_FILE: /nonexistent/ca.pem: No such file or directory"},
      {{{"TLS_EXTRA_CA_FILE", "/dev/null"}},
       2,
       "err",
       "TLS_EXTRA_CA_FILE: /dev/null: no PEM certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.begin()->first + "=" + c.env.begin()->second);
    auto env = c.env;
    // emplace leaves an existing key alone, so a case that sets its own PORT, such as "99999",
    // keeps it, and the others get a free port that cannot cause a failure of its own kind.
    env.emplace("PORT", std::to_string(FreePort()));
    env.emplace("ADDRESS", "127.0.0.1");
    PeloridProcess p(env);
    // WaitForExit gives nullopt on a time-out or a killing signal, and that equals no status, so a
    // hang or a crash fails here too. It also comes before the output is searched, because the
    // message may be written just before the end.
    EXPECT_EQ(p.WaitForExit(), c.status) << p.out() << p.err();
    EXPECT_NE((c.stream == "out" ? p.out() : p.err()).find(c.text), std::string::npos)
        << "stdout:\n"
        << p.out() << "\nstderr:\n"
        << p.err();
  }
}

TEST(Startup, AddressInUseEndsWithStatusOne) {
  RunningPelorid first;
  // The first process holds its port until the end of the test, so the second one is certain to
  // find it taken.
  PeloridProcess second({{"PORT", std::to_string(first.port)}, {"ADDRESS", "127.0.0.1"}});
  EXPECT_EQ(second.WaitForExit(), 1);
  EXPECT_NE(second.out().find("cannot start server: "), std::string::npos) << second.out();
}

// Blank integer and duration settings fall back to their defaults instead of aborting.
TEST(Startup, BlankSettingsFallBack) {
  // "abc" is not blank, yet as CACHE_SIZE_MB it does not stop the start, whereas the same text as
  // HTTP_MAX_AGE_DURATION ends the process with status 2 in the table above.
  RunningPelorid p(
      Env{{"MAX_ICON_SIZE", "   "}, {"HTTP_MAX_AGE_DURATION", " "}, {"CACHE_SIZE_MB", "abc"}});
  EXPECT_EQ(Request(p.port, "GET", "/up").status, 200);
}

TEST(Startup, MetricsPathMovesOrDisablesTheExposition) {
  {
    RunningPelorid p(Env{{"METRICS_PATH", "/stats"}});
    Response stats = Request(p.port, "GET", "/stats");
    EXPECT_EQ(stats.status, 200);
    // A metric name in the body shows that the exposition itself moved here. The old path must
    // then be gone, not kept as a second address.
    EXPECT_NE(stats.body.find("process_start_time_seconds"), std::string::npos);
    EXPECT_EQ(Request(p.port, "GET", "/metrics").status, 404);
  }
  {
    // "disable" is a keyword and is accepted without a leading slash, while "metrics" without one
    // ends the process with status 1.
    RunningPelorid p(Env{{"METRICS_PATH", "disable"}});
    EXPECT_EQ(Request(p.port, "GET", "/metrics").status, 404);
  }
}

TEST(Startup, DefaultsRouteEveryEndpointAndThePages) {
  RunningPelorid p;
  struct Case {
    std::string target;
    int status;
    std::string contentType;
    std::string bodyStart;
  };
  // An empty bodyStart places no demand on the body. The unknown page expects HTML with a 404,
  // because the browse pages are on by default and answer unmatched paths.
  const std::vector<Case> cases = {
      {"/allicons.json", 400, "application/json", "{\"error\":\"need url query parameter\"}"},
      {"/icon", 400, "application/json", "{\"error\":"},
      {"/lettericons/M-EFC25D.svg", 200, "image/svg+xml", "<svg"},
      {"/up", 200, "text/plain; charset=utf-8", "OK"},
      {"/", 200, "text/html; charset=utf-8", "<!doctype html>"},
      {"/no/such/page", 404, "text/html; charset=utf-8", "<!doctype html>"},
      {"/site.css", 200, "text/css; charset=utf-8", ""},
      {"/favicon.ico", 200, "image/vnd.microsoft.icon", ""},
      {"/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", "# HELP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Response r = Request(p.port, "GET", c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header.Get("content-type"), c.contentType);
    // The body is cut to the length of the expected start, so a shorter body compares unequal
    // instead of causing an error, and an empty start matches whatever was sent.
    EXPECT_EQ(r.body.substr(0, c.bodyStart.size()), c.bodyStart);
  }
}

// The counterpart of the "/" case above: the same target that gives an HTML page by default has no
// route once the pages are off.
TEST(Startup, UnmatchedPathWithoutBrowsePagesGetsPlainNotFound) {
  RunningPelorid p(Env{{"DISABLE_BROWSE_PAGES", "true"}});
  Response r = Request(p.port, "GET", "/");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "404 page not found\n");
  EXPECT_EQ(r.header.Get("content-type"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace pelorid::testing
