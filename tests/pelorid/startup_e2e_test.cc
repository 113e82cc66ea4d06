// Start-up of the real binary: banner, settings, exit statuses, liveness and the metrics route.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "support/pelorid_process.h"
#include "support/ports.h"
#include "support/raw_client.h"

namespace pelorid {

using namespace test_support;
namespace {

TEST(Startup, BannerAndListenLineThenUpAnswers) {
  // A port of its own, so that the line names it as given.
  const ReservedPort reserved;
  RunningPelorid p({}, reserved.port());
  std::string out = p.process->out();
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(^pelorid \S+ \(\S+\) \(.+\) - \S+\n)"))) << out;
  EXPECT_TRUE(std::regex_search(
      out, std::regex("server: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6} "
                      "Starting server on 127\\.0\\.0\\.1:" +
                      std::to_string(p.port) + "\\.\\.\\.\n")))
      << out;
  // Once bound, the port is named again: the one a PORT of "0" lets the system pick.
  EXPECT_TRUE(
      std::regex_search(out, std::regex("Starting server on .*\n.*Listening on 127\\.0\\.0\\.1:" +
                                        std::to_string(p.port) + "\n")))
      << out;

  Response r = HttpRequest(p.port, "GET", "/up");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "OK");
  EXPECT_EQ(r.header.Get("content-type"), "text/plain; charset=utf-8");
}

TEST(Startup, UpAnswersEveryMethod) {
  RunningPelorid p;
  for (const char* method : {"POST", "DELETE", "PROPFIND", "OPTIONS"}) {
    Response r = HttpRequest(p.port, method, "/up", {{"Content-Length", "0"}});
    EXPECT_EQ(r.status, 200) << method;
    EXPECT_EQ(r.body, "OK") << method;
  }
  Response head = HttpRequest(p.port, "HEAD", "/up");
  EXPECT_EQ(head.status, 200);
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
      {{{"DISCOVERY_MEMORY_MB", "0"}},
       2,
       "err",
       "DISCOVERY_MEMORY_MB: not a positive number of MiB: \"0\""},
      {{{"DISCOVERY_MEMORY_MB", "lots"}}, 2, "err", "DISCOVERY_MEMORY_MB: not a positive number"},
      {{{"TLS_EXTRA_CA_FILE", "/dev/null"}},
       2,
       "err",
       "TLS_EXTRA_CA_FILE: /dev/null: no PEM certificate"},
      // Ready-made icons are rendered by helpers; a service that cannot start them does not
      // start.
      {{{"RENDER_HELPERS", "0"}}, 2, "err", "RENDER_HELPERS: not a number of helpers"},
      {{{"RENDER_CACHE_SIZE_MB", "-1"}}, 2, "err", "RENDER_CACHE_SIZE_MB: not a number of MiB"},
      {{{"RENDER_HELPER_PATH", "/nonexistent/pelorid-render"}},
       2,
       "err",
       "RENDER_HELPER_PATH: cannot start the render helper /nonexistent/pelorid-render: "},
      {{{"RENDER_HELPER_PATH", "/bin/true"}}, 2, "err", "/bin/true did not start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.begin()->first + "=" + c.env.begin()->second);
    auto env = c.env;
    env.emplace("PORT", "0");
    env.emplace("ADDRESS", "127.0.0.1");
    PeloridProcess p(env);
    EXPECT_EQ(p.WaitForExit(), c.status) << p.out() << p.err();
    EXPECT_NE((c.stream == "out" ? p.out() : p.err()).find(c.text), std::string::npos)
        << "stdout:\n"
        << p.out() << "\nstderr:\n"
        << p.err();
  }
}

// Options are answered without serving: nothing listens, and the banner of a start is absent.
TEST(CommandLine, HelpAndVersionPrintAndExitZero) {
  const std::regex banner(R"(^pelorid \S+ \(\S+\) \(.+\) - \S+\n$)");
  for (const char* arg : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(arg);
    PeloridProcess p({{"PORT", "0"}, {"ADDRESS", "127.0.0.1"}}, {arg});
    ASSERT_EQ(p.WaitForExit(), 0) << p.out() << p.err();
    EXPECT_EQ(p.err(), "");
    EXPECT_EQ(p.out().find("Starting server"), std::string::npos) << p.out();
    if (std::string_view(arg) == "--version") {
      EXPECT_TRUE(std::regex_search(p.out(), banner)) << p.out();
      continue;
    }
    const std::string out = p.out();
    EXPECT_TRUE(out.starts_with("Usage: pelorid [--help | --version]\n")) << out;
    EXPECT_NE(out.find("finds the icons of web sites"), std::string::npos) << out;
    EXPECT_NE(out.find("configured through environment variables"), std::string::npos) << out;
    // The settings in short: each with its default, in a column as wide as the longest name.
    EXPECT_TRUE(
        std::regex_search(out, std::regex("\n  PORT +Port to listen on \\(default: 8080\\)\n")))
        << out;
    for (const char* line : {"\n  METRICS_PATH ", "(default: /metrics)\n", "\n  REDIS_URL "}) {
      EXPECT_NE(out.find(line), std::string::npos) << line;
    }
  }
}

TEST(CommandLine, AnythingElseIsRefusedWithStatusTwo) {
  struct {
    std::vector<std::string> args;
    std::string complaint;
  } cases[] = {
      {{"--port=8080"}, "pelorid: unknown argument '--port=8080'\n"},
      {{"serve"}, "pelorid: unknown argument 'serve'\n"},
      {{"--help", "--version"}, "pelorid: unexpected argument '--version'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.complaint);
    PeloridProcess p({{"PORT", "0"}, {"ADDRESS", "127.0.0.1"}}, c.args);
    ASSERT_EQ(p.WaitForExit(), 2) << p.out() << p.err();
    EXPECT_EQ(p.out(), "");
    EXPECT_EQ(p.err(), c.complaint + "Usage: pelorid [--help | --version]\n" +
                           "Try 'pelorid --help' for more information.\n");
  }
}

// Whether this machine can bind the IPv6 loopback address.
bool HasIPv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

// ADDRESS set but empty takes every local address, IPv4 and IPv6 alike, on one port.
TEST(Startup, EmptyAddressListensOnEveryLocalAddress) {
  // Named in the line below, so given rather than picked by the system.
  const ReservedPort reserved;
  const unsigned short port = reserved.port();
  PeloridProcess p({{"PORT", std::to_string(port)}, {"ADDRESS", ""}});
  ASSERT_TRUE(p.WaitForOutput("Starting server on :" + std::to_string(port) + "...\n")) << p.out();
  ASSERT_TRUE(WaitUntilListening(port)) << p.out() << p.err();
  Response r = HttpRequest(port, "GET", "/up");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "OK");
  if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address";
  test_support::RawConnection v6("::1", port);
  ASSERT_TRUE(v6.connected());
  ASSERT_TRUE(v6.Send("GET /up HTTP/1.1\r\nHost: [::1]:" + std::to_string(port) +
                      "\r\nConnection: close\r\n\r\n"));
  const auto answers = test_support::ParseResponses(v6.ReadResponses(1));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[0].body, "OK");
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
  RunningPelorid p(
      Env{{"MAX_ICON_SIZE", "   "}, {"HTTP_MAX_AGE_DURATION", " "}, {"CACHE_SIZE_MB", "abc"}});
  EXPECT_EQ(HttpRequest(p.port, "GET", "/up").status, 200);
}

TEST(Startup, MetricsPathMovesOrDisablesTheExposition) {
  {
    RunningPelorid p(Env{{"METRICS_PATH", "/stats"}});
    Response stats = HttpRequest(p.port, "GET", "/stats");
    EXPECT_EQ(stats.status, 200);
    EXPECT_NE(stats.body.find("process_start_time_seconds"), std::string::npos);
    EXPECT_EQ(HttpRequest(p.port, "GET", "/metrics").status, 404);
  }
  {
    RunningPelorid p(Env{{"METRICS_PATH", "disable"}});
    EXPECT_EQ(HttpRequest(p.port, "GET", "/metrics").status, 404);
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
    Response r = HttpRequest(p.port, "GET", c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header.Get("content-type"), c.contentType);
    EXPECT_EQ(r.body.substr(0, c.bodyStart.size()), c.bodyStart);
  }
}

TEST(Startup, UnmatchedPathWithoutBrowsePagesGetsPlainNotFound) {
  RunningPelorid p(Env{{"DISABLE_BROWSE_PAGES", "true"}});
  Response r = HttpRequest(p.port, "GET", "/");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "404 page not found\n");
  EXPECT_EQ(r.header.Get("content-type"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace pelorid
