#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "platform/curl/cookie_jar.h"
#include "platform/curl/url.h"
#include "support/fetch_fakes.h"
#include "support/fixture_server.h"
#include "support/run_sync.h"
#include "support/wait.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/transport.h"

namespace tessaron {
namespace {

using platform::Error;
using test_support::Answers;
using test_support::RunSync;
using test_support::WaitUntil;

constexpr char kAgent[] = "fetch-test/1.0";
// A loopback address that the tests allow and so treat as public. 127.0.0.1 stays refused.
constexpr char kPublic[] = "127.0.0.2";
constexpr std::int64_t kMax = 10485760;

struct Options {
  std::string allowed = "127.0.0.2/32";
  std::vector<std::string> resolve;  // CURLOPT_RESOLVE entries: where libcurl dials names
  Answers answers;                   // what the host check resolves names to
  std::chrono::milliseconds timeout = kClientTimeout;
  HostResolver resolver;  // replaces `answers` when set

  Options& Allow(std::string v) {
    allowed = std::move(v);
    return *this;
  }
  Options& Dial(std::vector<std::string> v) {
    resolve = std::move(v);
    return *this;
  }
  Options& Check(Answers v) {
    answers = std::move(v);
    return *this;
  }
  Options& Timeout(std::chrono::milliseconds v) {
    timeout = v;
    return *this;
  }
  Options& Resolver(HostResolver v) {
    resolver = std::move(v);
    return *this;
  }
};

struct Client {
  std::shared_ptr<GuardedTransport> transport;
  std::shared_ptr<HTTPClient> http;
  std::shared_ptr<test_support::RecordingLogger> log =
      std::make_shared<test_support::RecordingLogger>();
};

Client MakeClient(const Options& s) {
  auto policy = AddressPolicy::Parse(s.allowed);
  EXPECT_TRUE(policy.has_value());
  auto transport = NewGuardedTransport(*policy, s.resolve);
  EXPECT_TRUE(transport.has_value());
  Client c;
  c.transport = *transport;
  c.http = NewHTTPClient(std::make_shared<const httpTransport>(c.transport, kAgent), s.timeout,
                         s.resolver ? s.resolver : test_support::FakeResolver(s.answers));
  return c;
}

// What one Get and GetBodyBytes gave.
struct Outcome {
  std::optional<Error> getError;
  int status = 0;
  std::int64_t contentLength = 0;
  std::string url;
  std::vector<HeaderField> header;
  std::expected<std::string, Error> body = std::unexpected(Error("not read"));
};

boost::asio::awaitable<Outcome> fetchAndRead(std::shared_ptr<HTTPClient> client,
                                             std::shared_ptr<Logger> logger, std::string url,
                                             std::chrono::milliseconds pauseBeforeBody) {
  Outcome out;
  auto get = Get(std::move(client), std::move(logger), std::move(url));
  auto r = co_await std::move(get);
  if (!r) {
    out.getError = r.error();
    co_return out;
  }
  out.status = r->StatusCode;
  out.contentLength = r->ContentLength;
  out.url = r->URL.String();
  out.header = r->Header;
  if (pauseBeforeBody.count() > 0) {
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, pauseBeforeBody);
    co_await t.async_wait(boost::asio::use_awaitable);
  }
  auto read = GetBodyBytes(std::move(*r), kMax);
  out.body = co_await std::move(read);
  co_return out;
}

Outcome Fetch(const Client& c, std::string url,
              std::chrono::milliseconds pauseBeforeBody = std::chrono::milliseconds(0)) {
  return RunSync(fetchAndRead(c.http, c.log, std::move(url), pauseBeforeBody));
}

Outcome Fetch(const Client& c, std::shared_ptr<Logger> logger, std::string url) {
  return RunSync(fetchAndRead(c.http, std::move(logger), std::move(url), {}));
}

test_support::Reply Text(std::string body, int status = 200) {
  test_support::Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

test_support::Reply Redirect(std::string location, int status = 302) {
  test_support::Reply r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}};
  return r;
}

boost::asio::awaitable<std::expected<Response, Error>> roundTrip(
    std::shared_ptr<const httpTransport> t, Request* request) {
  auto rt = t->RoundTrip(*request, mustInitCookieJar(),
                         std::chrono::steady_clock::now() + std::chrono::seconds(5));
  co_return co_await std::move(rt);
}

TEST(Client, EveryRequestCarriesAcceptAndUserAgentOnly) {
  test_support::Server server([](const test_support::Request&) { return Text("hello"); }, kPublic);
  auto c = MakeClient(Options());
  auto out = Fetch(c, server.Origin() + "/");
  ASSERT_FALSE(out.getError) << out.getError->message();
  EXPECT_EQ(out.body.value_or("?"), "hello");

  // Values set by the caller are replaced on the request itself, not added to.
  Request req("GET", std::make_shared<const platform::curl::Url>(
                         *platform::curl::Url::Parse(server.Origin() + "/mine")));
  req.Header = {{"Accept", "text/html"}, {"user-agent", "other"}, {"X-Extra", "1"}};
  auto r = RunSync(roundTrip(c.http->Transport(), &req));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(HeaderValue(req.Header, "Accept").value_or(""), "*/*");
  EXPECT_EQ(HeaderValue(req.Header, "User-Agent").value_or(""), kAgent);

  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& s : seen) {
    SCOPED_TRACE(s.target);
    EXPECT_EQ(s.Values("Accept"), std::vector<std::string>{"*/*"});
    EXPECT_EQ(s.Values("User-Agent"), std::vector<std::string>{kAgent});
    EXPECT_NE(s.Value("Accept-Encoding").find("gzip"), std::string::npos);
  }
  EXPECT_EQ(seen[1].Value("X-Extra"), "1");
}

TEST(Client, ContentLengthAndBodyAsDelivered) {
  const std::string gzipped = test_support::Gzip("hello");
  const std::string deflated = test_support::Deflate("hello");
  // By path: the Content-Encoding sent (none when empty) and the body as sent.
  const std::map<std::string, std::pair<std::string, std::string>> sent = {
      {"/gzip", {"gzip", gzipped}},        {"/GZIP", {"GZIP", gzipped}},
      {"/deflate", {"deflate", deflated}}, {"/x-gzip", {"x-gzip", gzipped}},
      {"/x-foo", {"x-foo", "hello"}},      {"/utf-8", {"utf-8", "hello"}},
      {"/identity", {"identity", "hello"}}};
  test_support::Server server(
      [&sent](const test_support::Request& r) {
        test_support::Reply reply = Text("hello");
        if (r.target == "/chunked") reply.chunked = true;
        if (r.target == "/empty") reply.body.clear();
        if (auto it = sent.find(r.target); it != sent.end()) {
          reply.headers = {{"Content-Encoding", it->second.first}};
          reply.body = it->second.second;
        }
        return reply;
      },
      kPublic);
  auto c = MakeClient(Options());
  struct {
    std::string path;
    std::int64_t length;
    std::string body;
    std::optional<std::string> coding;  // Content-Encoding as the caller sees it
  } cases[] = {
      {"/plain", 5, "hello", std::nullopt},
      {"/chunked", -1, "hello", std::nullopt},
      // gzip, the one coding offered, is undone: the announced length no longer applies.
      {"/gzip", -1, "hello", std::nullopt},
      {"/GZIP", -1, "hello", std::nullopt},
      {"/empty", 0, "", std::nullopt},
      // Any other coding reaches the caller as it came, with its length: one we did not ask
      // for, and the names misconfigured servers send.
      {"/deflate", static_cast<std::int64_t>(deflated.size()), deflated, "deflate"},
      {"/x-gzip", static_cast<std::int64_t>(gzipped.size()), gzipped, "x-gzip"},
      {"/x-foo", 5, "hello", "x-foo"},
      {"/utf-8", 5, "hello", "utf-8"},
      {"/identity", 5, "hello", "identity"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.path);
    auto out = Fetch(c, server.Origin() + cs.path);
    ASSERT_FALSE(out.getError) << out.getError->message();
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.contentLength, cs.length);
    ASSERT_TRUE(out.body.has_value()) << out.body.error().message();
    EXPECT_EQ(*out.body, cs.body);
    EXPECT_EQ(out.url, server.Origin() + cs.path);
    auto coding = HeaderValue(out.header, "Content-Encoding");
    EXPECT_EQ(coding ? std::optional<std::string>(*coding) : std::nullopt, cs.coding);
    EXPECT_EQ(HeaderValue(out.header, "Content-Length").has_value(), cs.length >= 0);
    auto logged = c.log->Entries().back();
    EXPECT_EQ(logged.url, server.Origin() + cs.path);
    EXPECT_EQ(logged.status, 200);
    EXPECT_EQ(logged.contentLength, cs.length);
    EXPECT_EQ(logged.error, "");
  }
  for (const auto& seen : server.Requests()) {
    EXPECT_EQ(seen.Values("Accept-Encoding"), std::vector<std::string>{"gzip"});
  }
}

TEST(Client, GzipBodiesDecodeWholeOrFail) {
  const std::string big(300 * 1024, 'b');  // decodes past what is held before a reader comes
  const std::string whole = test_support::Gzip("hello");
  const std::map<std::string, std::string> bodies = {
      {"/two-members", test_support::Gzip("hel") + test_support::Gzip("lo")},
      // Padding after the stream, as some servers send, is not part of the body.
      {"/trailing-zeros", whole + std::string(8, '\0')},
      {"/cut", whole.substr(0, whole.size() - 6)},
      {"/corrupt", whole.substr(0, 10) + std::string(12, '\xff')},
      {"/not-gzip", "hello, not compressed"},
      {"/big", test_support::Gzip(big)},
  };
  test_support::Server server(
      [&bodies](const test_support::Request& r) {
        test_support::Reply reply = Text(bodies.at(r.target));
        reply.headers = {{"Content-Encoding", "gzip"}};
        reply.chunked = r.target == "/big";
        reply.chunkSize = 512;  // many small pieces, each decoding to much more
        return reply;
      },
      kPublic);
  auto c = MakeClient(Options());
  struct {
    std::string path;
    std::optional<std::string> body;  // nullopt: the read fails
    std::string error = "";           // the start of its error
  } cases[] = {
      {"/two-members", "hello"},
      {"/trailing-zeros", "hello"},
      {"/big", big},
      {"/cut", std::nullopt, "gzip: unexpected end"},
      {"/corrupt", std::nullopt, "gzip: "},
      {"/not-gzip", std::nullopt, "gzip: "},
  };
  for (const auto& cs : cases) {
    for (auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(200)}) {
      // With a pause, the transfer runs ahead of the reader and holds what it decoded.
      SCOPED_TRACE(cs.path + " after " + std::to_string(pause.count()) + " ms");
      auto out = Fetch(c, server.Origin() + cs.path, pause);
      ASSERT_FALSE(out.getError) << out.getError->message();
      if (cs.body) {
        ASSERT_TRUE(out.body.has_value()) << out.body.error().message();
        EXPECT_TRUE(*out.body == *cs.body) << out.body->size();
      } else {
        ASSERT_FALSE(out.body.has_value()) << out.body->size();
        EXPECT_TRUE(out.body.error().message().starts_with(cs.error)) << out.body.error().message();
      }
      EXPECT_TRUE(WaitUntil([&] { return c.transport->ActiveTransfers() == 0; }));
    }
  }
}

// A caller that names codings itself gets the body as it came: nothing is offered or undone.
TEST(Client, CodingsChosenByTheCallerAreLeftAlone) {
  test_support::Server server(
      [](const test_support::Request&) {
        test_support::Reply reply = Text(test_support::Gzip("hello"));
        reply.headers = {{"Content-Encoding", "gzip"}};
        return reply;
      },
      kPublic);
  auto c = MakeClient(Options());
  Request req("GET", std::make_shared<const platform::curl::Url>(
                         *platform::curl::Url::Parse(server.Origin() + "/")));
  req.Header = {{"Accept-Encoding", "br, gzip"}};
  auto r = RunSync(roundTrip(c.http->Transport(), &req));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(HeaderValue(r->Header, "Content-Encoding").value_or(""), "gzip");
  auto body = RunSync(r->ReadBody(kMax));
  EXPECT_EQ(body.value_or("?"), test_support::Gzip("hello"));
  EXPECT_EQ(server.Requests().at(0).Values("Accept-Encoding"),
            std::vector<std::string>{"br, gzip"});
}

test_support::Handler HopHandler(const std::string& origin) {
  return [origin](const test_support::Request& r) {
    int n = std::stoi(r.target.substr(std::string("/hop/").size()));
    if (n == 0) return Text("done");
    return Redirect(origin + "/hop/" + std::to_string(n - 1));
  };
}

TEST(Client, FollowsNineRedirectsAndRefusesTheTenth) {
  std::string origin;
  test_support::Server server(
      [&origin](const test_support::Request& r) { return HopHandler(origin)(r); }, kPublic);
  origin = server.Origin();
  auto c = MakeClient(Options());

  auto out = Fetch(c, origin + "/hop/9");
  ASSERT_FALSE(out.getError) << out.getError->message();
  EXPECT_EQ(out.body.value_or("?"), "done");
  EXPECT_EQ(out.url, origin + "/hop/0");
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 10u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i].target);
    EXPECT_EQ(seen[i].Values("Accept"), std::vector<std::string>{"*/*"});
    EXPECT_EQ(seen[i].Values("User-Agent"), std::vector<std::string>{kAgent});
    EXPECT_EQ(seen[i].Value("Referer"), i == 0 ? "" : origin + seen[i - 1].target);
  }
  // Redirect bodies are read to their end, so the whole chain runs over one pooled connection.
  EXPECT_EQ(server.Connections(), 1);
  // The log names the first hop only.
  EXPECT_EQ(c.log->Entries().back().url, origin + "/hop/9");

  out = Fetch(c, origin + "/hop/10");
  ASSERT_TRUE(out.getError);
  EXPECT_EQ(out.getError->message(), "Get \"" + origin + "/hop/0\": stopped after 10 redirects");
  EXPECT_EQ(server.Requests().size(), 20u);  // the refused hop is never sent
  auto logged = c.log->Entries().back();
  EXPECT_EQ(logged.url, origin + "/hop/10");
  EXPECT_EQ(logged.error, out.getError->message());
}

// Misconfigured servers send redirect statuses without a target; an empty one is none either.
TEST(Client, RedirectStatusWithoutATargetIsTheAnswer) {
  test_support::Server server(
      [](const test_support::Request& r) {
        test_support::Reply reply = Text("moved, somewhere", 302);
        if (r.target == "/empty") reply.headers = {{"Location", ""}};
        if (r.target == "/blank") reply.headers = {{"Location", "   "}};
        return reply;
      },
      kPublic);
  auto c = MakeClient(Options());
  for (std::string path : {"/empty", "/blank", "/none"}) {
    SCOPED_TRACE(path);
    const std::size_t before = server.Requests().size();
    auto out = Fetch(c, server.Origin() + path);
    ASSERT_FALSE(out.getError) << out.getError->message();
    EXPECT_EQ(out.status, 302);
    EXPECT_EQ(out.body.value_or("?"), "moved, somewhere");
    EXPECT_EQ(out.url, server.Origin() + path);
    EXPECT_EQ(server.Requests().size(), before + 1);  // not followed to the same URL again
    EXPECT_EQ(c.log->Entries().back().status, 302);
  }
}

TEST(Client, RedirectTargetsPassTheHostCheck) {
  test_support::Server loopback([](const test_support::Request&) { return Text("secret"); },
                                "127.0.0.1");
  const std::string lb = std::to_string(loopback.port());
  test_support::Server server(
      [](const test_support::Request& r) {
        return Redirect(r.target.substr(std::string("/to/").size()));
      },
      kPublic);
  auto c = MakeClient(Options().Check({{"localhost", {"127.0.0.1"}}, {"site.test", {kPublic}}}));
  struct {
    std::string target, want;
  } cases[] = {
      {"http://127.0.0.1:" + lb + "/", "private ip address disallowed"},
      {"http://localhost:" + lb + "/x", "private ip address disallowed"},
      {"http://[::1]:" + lb + "/", "private ip address disallowed"},
      {"http://[::ffff:127.0.0.1]:" + lb + "/", "private ip address disallowed"},
      // Only http and https are spoken, on redirects too.
      {"ftp://site.test/f", "unsupported protocol scheme \"ftp\""},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.target);
    auto out = Fetch(c, server.Origin() + "/to/" + cs.target);
    ASSERT_TRUE(out.getError);
    EXPECT_EQ(out.getError->message(), "Get \"" + cs.target + "\": " + cs.want);
  }
  EXPECT_EQ(loopback.Connections(), 0);
}

// A relative Location is resolved by RFC 3986 against the URL that was asked for, dot segments
// removed, and the target's host is converted and checked exactly as a requested one is.
TEST(Client, RedirectTargetsAreResolvedAndConvertedAsRequestedURLs) {
  std::mutex mu;
  std::string from, location;  // the one redirect the server answers, and its target
  test_support::Server server(
      [&](const test_support::Request& r) {
        std::lock_guard lock(mu);
        if (r.target == from) return Redirect(location);
        return Text(r.Value("Host") + " " + r.target);
      },
      kPublic);
  const std::string port = std::to_string(server.port());
  const std::string site = "site.test:" + port;
  auto c = MakeClient(Options()
                          .Dial({site + ":" + kPublic, "xn--bcher-kva.test:" + port + ":" + kPublic,
                                 "127.0.0.2.example.test:" + port + ":" + kPublic})
                          .Check({{"site.test", {kPublic}},
                                  {"xn--bcher-kva.test", {kPublic}},
                                  {"127.0.0.2.example.test", {kPublic}}}));
  struct {
    std::string from, location;
    std::string seen;  // Host header and request target of the hop that answered
    std::string url;   // the final URL as the client reports it
  } cases[] = {
      {"/a/b/c", "/p/../q", site + " /q", "http://" + site + "/q"},
      {"/a/b/c", "../q", site + " /a/q", "http://" + site + "/a/q"},
      {"/a/b/c", "./q/./r/../s", site + " /a/b/q/s", "http://" + site + "/a/b/q/s"},
      {"/a/b/c", "../../../../q", site + " /q", "http://" + site + "/q"},
      {"/a/b/c?x", "?y", site + " /a/b/c?y", "http://" + site + "/a/b/c?y"},
      {"/a/b/c", "q#top", site + " /a/b/q", "http://" + site + "/a/b/q#top"},
      {"/a/b/c", "//" + site + "/p/./q", site + " /p/q", "http://" + site + "/p/q"},
      {"/a/b/c", "http://" + site + "/../x/..", site + " /", "http://" + site + "/"},
      // A non-ASCII target is converted before its host is checked; the final URL keeps the
      // name as the redirect wrote it, escaped or not.
      {"/a/b/c", "http://b\u00fccher.test:" + port + "/x/../y",
       "xn--bcher-kva.test:" + port + " /y", "http://b\u00fccher.test:" + port + "/y"},
      {"/a/b/c", "http://b%C3%BCcher.test:" + port + "/y", "xn--bcher-kva.test:" + port + " /y",
       "http://b\u00fccher.test:" + port + "/y"},
      // A name that begins like an IPv4 address is a name.
      {"/a/b/c", "http://127.0.0.2.example.test:" + port + "/z",
       "127.0.0.2.example.test:" + port + " /z", "http://127.0.0.2.example.test:" + port + "/z"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.from + " -> " + cs.location);
    {
      std::lock_guard lock(mu);
      from = cs.from;
      location = cs.location;
    }
    auto out = Fetch(c, "http://" + site + cs.from);
    ASSERT_FALSE(out.getError) << out.getError->message();
    EXPECT_EQ(out.body.value_or("?"), cs.seen);
    EXPECT_EQ(out.url, cs.url);
  }
}

// A Location header is the remote site's text: whether or not it resolves, its bytes reach the
// error and the fetch log only escaped, and the record stays one line.
TEST(Client, HostileLocationKeepsTheFetchLogRecordOnOneLine) {
  test_support::Server server(
      [](const test_support::Request& r) {
        if (r.target == "/unparsable") return Redirect("http://a\x01b\xc0\x8a.test:99999/");
        return Redirect("http://nowhere.test/\xe2\x80\xa8\xc2\x85\x85");
      },
      kPublic);
  auto c = MakeClient(Options());
  test_support::Pipe pipe;
  for (std::string path : {"/unparsable", "/unresolvable"}) {
    SCOPED_TRACE(path);
    auto out = Fetch(c, NewDefaultLogger(pipe.fd()), server.Origin() + path);
    ASSERT_TRUE(out.getError);
    std::string line = pipe.Drain();
    auto message = test_support::MessageOfLogLine(line);
    ASSERT_TRUE(message.has_value()) << line;
    EXPECT_TRUE(message->starts_with("Error: GET " + server.Origin() + path + " Get \"")) << line;
    for (unsigned char byte : *message) {
      EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << "raw byte " << int(byte) << " in " << line;
    }
  }
  // The client's own error text quotes the target with the same escapes.
  auto out = Fetch(c, server.Origin() + "/unresolvable");
  ASSERT_TRUE(out.getError);
  EXPECT_EQ(out.getError->message(),
            R"(Get "http://nowhere.test/\u2028\u0085\x85": lookup nowhere.test: no such host)");
}

TEST(Client, GetRefusesBeforeSendingAndLogsNothing) {
  test_support::Server loopback([](const test_support::Request&) { return Text("secret"); },
                                "127.0.0.1");
  const std::string lb = std::to_string(loopback.port());
  auto c = MakeClient(Options().Resolver(SystemResolver()));
  struct {
    std::string url, want;
  } cases[] = {
      {"http://localhost:" + lb + "/", "private ip address disallowed"},
      {"http://127.0.0.1:" + lb + "/", "private ip address disallowed"},
      {"http://[::ffff:127.0.0.1]:" + lb + "/", "private ip address disallowed"},
      // No host at all: a bare word is a path, "mailto:" is opaque, "http:///" is empty.
      {"example", "private ip address disallowed"},
      {"", "private ip address disallowed"},
      {"mailto:someone", "private ip address disallowed"},
      {"http:///x", "private ip address disallowed"},
      {"http://a b/", "parse \"http://a b/\": Bad hostname"},
      {"http://xn---x.test/", "idna: invalid label \"xn---x\""},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.url);
    auto out = Fetch(c, cs.url);
    ASSERT_TRUE(out.getError);
    EXPECT_EQ(out.getError->message(), cs.want);
  }
  EXPECT_TRUE(c.log->Entries().empty());
  EXPECT_EQ(loopback.Connections(), 0);
}

TEST(Client, ProductionPolicyRefusesTheFixture) {
  test_support::Server server([](const test_support::Request&) { return Text("hello"); }, kPublic);
  const std::string port = std::to_string(server.port());
  // The production policy allows nothing: refused by the host check...
  auto c = MakeClient(Options()
                          .Allow("")
                          .Dial({"public.test:" + port + ":" + kPublic})
                          .Check({{"public.test", {"1.2.3.4"}}}));
  auto out = Fetch(c, server.Origin() + "/");
  ASSERT_TRUE(out.getError);
  EXPECT_EQ(out.getError->message(), "private ip address disallowed");
  EXPECT_TRUE(c.log->Entries().empty());
  // ...and, for a name whose check-time answer was public, by the dial hook. (Redirects to
  // refused hosts are covered by RedirectTargetsPassTheHostCheck.)
  out = Fetch(c, "http://public.test:" + port + "/");
  ASSERT_TRUE(out.getError);
  EXPECT_EQ(out.getError->message(),
            "Get \"http://public.test:" + port + "/\": dial tcp 127.0.0.2:" + port +
                ": connection to 127.0.0.2 blocked: private/reserved address");
  ASSERT_EQ(c.log->Entries().size(), 1u);
  EXPECT_EQ(c.log->Entries()[0].error, out.getError->message());
  EXPECT_EQ(server.Connections(), 0);
}

TEST(Client, DialHookChecksEveryAddressActuallyDialled) {
  test_support::Server server([](const test_support::Request&) { return Text("public"); }, kPublic);
  const std::string port = std::to_string(server.port());
  // Same port, refused address: counts any connection that slips through.
  test_support::Server refused([](const test_support::Request&) { return Text("private"); },
                               "127.0.0.3", server.port());
  // The host check sees the allowed address; libcurl then dials what CURLOPT_RESOLVE says,
  // as a rebinding name server would arrange.
  auto c = MakeClient(
      Options()
          .Dial({"rebind.test:" + port + ":127.0.0.3",
                 "mapped.test:" + port + ":[::ffff:127.0.0.1]",
                 "mixed.test:" + port + ":127.0.0.3,127.0.0.2"})
          .Check(
              {{"rebind.test", {kPublic}}, {"mapped.test", {kPublic}}, {"mixed.test", {kPublic}}}));
  struct {
    std::string host, want;  // want empty: the fetch succeeds through the allowed address
  } cases[] = {
      {"rebind.test", "dial tcp 127.0.0.3:" + port +
                          ": connection to 127.0.0.3 blocked: private/reserved address"},
      {"mapped.test", "dial tcp [::ffff:127.0.0.1]:" + port +
                          ": connection to 127.0.0.1 blocked: private/reserved address"},
      {"mixed.test", ""},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.host);
    std::string url = "http://" + cs.host + ":" + port + "/";
    auto out = Fetch(c, url);
    if (cs.want.empty()) {
      ASSERT_FALSE(out.getError) << out.getError->message();
      EXPECT_EQ(out.body.value_or("?"), "public");
    } else {
      ASSERT_TRUE(out.getError);
      EXPECT_EQ(out.getError->message(), "Get \"" + url + "\": " + cs.want);
    }
  }
  EXPECT_EQ(refused.Connections(), 0);
}

TEST(Client, NonASCIIHostIsSentInPunycode) {
  test_support::Server server([](const test_support::Request& r) { return Text(r.Value("Host")); },
                              kPublic);
  const std::string port = std::to_string(server.port());
  auto c = MakeClient(Options()
                          .Dial({"xn--bcher-kva.test:" + port + ":" + kPublic})
                          .Check({{"xn--bcher-kva.test", {kPublic}}}));
  auto out = Fetch(c, "http://bücher.test:" + port + "/x");
  ASSERT_FALSE(out.getError) << out.getError->message();
  EXPECT_EQ(out.body.value_or("?"), "xn--bcher-kva.test:" + port);
  EXPECT_EQ(c.log->Entries().back().url, "http://xn--bcher-kva.test:" + port + "/x");
}

TEST(Client, LogHidesPassword) {
  test_support::Server server([](const test_support::Request&) { return Text("ok"); }, kPublic);
  auto c = MakeClient(Options());
  std::string url =
      "http://user:secret@" + std::string(kPublic) + ":" + std::to_string(server.port()) + "/p";
  auto out = Fetch(c, url);
  ASSERT_FALSE(out.getError) << out.getError->message();
  EXPECT_EQ(c.log->Entries().back().url,
            "http://user:***@" + std::string(kPublic) + ":" + std::to_string(server.port()) + "/p");
}

TEST(Client, CookieJarIsSharedByFetchesAndHopsUnderPublicSuffixRules) {
  test_support::Server server(
      [](const test_support::Request& r) {
        if (r.target == "/login") {
          test_support::Reply reply = Redirect("/echo");
          reply.headers.push_back({"Set-Cookie", "session=abc; Path=/"});
          // co.uk is a public suffix: no site may set a cookie for all of it.
          reply.headers.push_back({"Set-Cookie", "wide=1; Domain=co.uk; Path=/"});
          return reply;
        }
        return Text(r.Value("Cookie"));
      },
      kPublic);
  const std::string port = std::to_string(server.port());
  auto setup =
      Options()
          .Dial({"shop.co.uk:" + port + ":" + kPublic, "other.co.uk:" + port + ":" + kPublic})
          .Check({{"shop.co.uk", {kPublic}}, {"other.co.uk", {kPublic}}});
  auto c = MakeClient(setup);
  std::string shop = "http://shop.co.uk:" + port;

  auto out = Fetch(c, shop + "/login");  // the redirect hop already sends the new cookie
  EXPECT_EQ(out.body.value_or("?"), "session=abc");
  out = Fetch(c, shop + "/echo");
  EXPECT_EQ(out.body.value_or("?"), "session=abc");
  out = Fetch(c, "http://other.co.uk:" + port + "/echo");
  EXPECT_EQ(out.body.value_or("?"), "");

  // Another client has a jar of its own.
  auto other = MakeClient(setup);
  out = Fetch(other, shop + "/echo");
  EXPECT_EQ(out.body.value_or("?"), "");
}

TEST(Client, BodyCapBoundary) {
  // Bodies are built once per size; the 100 MiB one compresses to ~100 KiB.
  std::map<std::string, std::string> gz;
  test_support::Server server(
      [&gz](const test_support::Request& r) {
        auto slash = r.target.rfind('/');
        std::size_t n = std::stoull(r.target.substr(slash + 1));
        std::string kind = r.target.substr(1, slash - 1);
        test_support::Reply reply = Text(std::string(n, 'a'));
        if (kind == "chunked") reply.chunked = true;
        if (kind == "gzip") {
          if (!gz.contains(r.target)) gz[r.target] = test_support::Gzip(reply.body);
          reply.body = gz[r.target];
          reply.headers = {{"Content-Encoding", "gzip"}};
        }
        return reply;
      },
      kPublic);
  auto c = MakeClient(Options());
  struct {
    std::string path;
    std::size_t want;  // body size; 0 with tooLarge set: "body too large"
    bool tooLarge;
  } cases[] = {
      {"/plain/10485759", 10485759, false},
      {"/plain/10485760", 0, true},
      {"/plain/0", 0, false},
      {"/chunked/10485759", 10485759, false},
      {"/chunked/10485760", 0, true},
      // The cap counts decoded bytes, so a small compressed body can still be too large.
      {"/gzip/10485759", 10485759, false},
      {"/gzip/10485760", 0, true},
      {"/gzip/104857600", 0, true},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.path);
    auto out = Fetch(c, server.Origin() + cs.path);
    ASSERT_FALSE(out.getError) << out.getError->message();
    if (cs.tooLarge) {
      ASSERT_FALSE(out.body.has_value());
      EXPECT_EQ(out.body.error().message(), "body too large");
    } else {
      ASSERT_TRUE(out.body.has_value()) << out.body.error().message();
      EXPECT_EQ(out.body->size(), cs.want);
      EXPECT_EQ(out.body->find_first_not_of('a'), std::string::npos);
    }
    // The body is closed in every case.
    EXPECT_TRUE(WaitUntil([&] { return c.transport->ActiveTransfers() == 0; }));
  }
}

// The process's address space in bytes (VmSize), 0 when unknown.
std::size_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::size_t kib = 0;
  while (status >> key) {
    if (key == "VmSize:" && status >> kib) return kib * 1024;
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

// The child's part: warms up, caps its address space at 8 MiB above what it then uses, and
// fetches a 2 MiB body (which must arrive whole) and a body just under the cap (which cannot
// fit). Exits 0 when both behaved, with the second error on standard error.
[[noreturn]] void FetchUnderAddressSpaceCap(const std::string& origin) {
  constexpr std::size_t kMiB = 1 << 20;
  auto c = MakeClient(Options());
  // Threads, their heaps and the connection exist before the limit.
  auto warm = Fetch(c, origin + "/warm");
  if (warm.body.value_or("").size() != 1000) std::_Exit(10);
  const rlim_t cap = AddressSpaceInUse() + 8 * kMiB;
  const rlimit limit{cap, cap};
  if (cap == 8 * kMiB || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(11);
  {
    // Grows within the 8 MiB left; the cap reserved at once would not fit.
    auto small = Fetch(c, origin + "/small");
    if (!small.body || small.body->size() != 2 * kMiB) std::_Exit(12);
  }
  auto large = Fetch(c, origin + "/large");
  if (large.getError || large.body.has_value()) std::_Exit(13);
  std::fprintf(stderr, "large body: %s\n", large.body.error().message().c_str());
  std::_Exit(0);
}

// Bodies of unknown length (decoded gzip) take memory as they arrive, not the cap up front, and
// a body that cannot be stored fails its own fetch instead of ending the process. Run in a child
// whose address space is capped a little above what it uses once warmed up.
TEST(Client, BodyBufferFollowsTheBodyAndRunningOutOfMemoryFailsTheFetch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator reports exhausted memory as fatal; there is no "
                  "bad_alloc";
#endif
  constexpr std::size_t kMiB = 1 << 20;
  // Every thread allocates from the one heap, and large blocks each get a mapping of their
  // own, so the limit sees every block. (By default glibc gives each thread a heap of its own
  // whose 64 MiB of reserved space the limit never sees again, and raises the threshold as
  // large blocks are freed.)
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Compressed once, before any limit: the server then sends a few KiB per body.
  const std::map<std::string, std::string> bodies = {
      {"/small", test_support::Gzip(std::string(2 * kMiB, 'a'))},
      {"/large", test_support::Gzip(std::string(kMax - 1, 'a'))},
      {"/warm", test_support::Gzip(std::string(1000, 'a'))},
  };
  test_support::Server server(
      [&bodies](const test_support::Request& r) {
        test_support::Reply reply = Text(bodies.at(r.target));
        reply.headers = {{"Content-Encoding", "gzip"}};
        return reply;
      },
      kPublic);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FetchUnderAddressSpaceCap(server.Origin()), ::testing::ExitedWithCode(0),
              // Whichever allocation fails first, the body's or libcurl's own.
              "large body: (http: out of memory for the response|Out of memory)");
}

TEST(Client, HeadersLaterThanTheLimitFailWithAnErrorLine) {
  test_support::Server server(
      [](const test_support::Request&) {
        test_support::Reply reply = Text("late");
        reply.headerDelay = std::chrono::seconds(8);
        return reply;
      },
      kPublic);
  auto c = MakeClient(Options());  // the real 5-second limit
  test_support::Pipe pipe;
  auto out = Fetch(c, NewDefaultLogger(pipe.fd()), server.Origin() + "/slow");
  ASSERT_TRUE(out.getError);
  std::string prefix = "Get \"" + server.Origin() + "/slow\": ";
  EXPECT_TRUE(out.getError->message().starts_with(prefix)) << out.getError->message();
  EXPECT_NE(out.getError->message().find("timed out"), std::string::npos);
  std::string line = pipe.Drain();
  auto message = test_support::MessageOfLogLine(line);
  ASSERT_TRUE(message.has_value()) << line;
  EXPECT_TRUE(message->starts_with("Error: GET " + server.Origin() + "/slow " + prefix)) << line;
  EXPECT_TRUE(message->ends_with("ms")) << line;
}

TEST(Client, BodyStillArrivingAtTheLimitFails) {
  test_support::Server server(
      [](const test_support::Request& r) {
        test_support::Reply reply;
        if (r.target == "/trickle") {
          reply.body = std::string(20, 'x');
          reply.chunkSize = 1;
          reply.chunkDelay = std::chrono::milliseconds(100);
        } else {
          reply.body = std::string(1 << 20, 'x');  // fills the prefetch, then waits paused
        }
        return reply;
      },
      kPublic);
  auto c = MakeClient(Options().Timeout(std::chrono::milliseconds(700)));
  auto out = Fetch(c, server.Origin() + "/trickle");
  ASSERT_FALSE(out.getError) << out.getError->message();
  ASSERT_FALSE(out.body.has_value());
  EXPECT_NE(out.body.error().message().find("timed out"), std::string::npos)
      << out.body.error().message();
  // The success line was written when the headers came.
  EXPECT_EQ(c.log->Entries().back().error, "");

  // A reader that comes after the limit finds the exchange over, even though the transfer
  // was paused waiting for it.
  out = Fetch(c, server.Origin() + "/paused", std::chrono::milliseconds(1500));
  ASSERT_FALSE(out.getError) << out.getError->message();
  ASSERT_FALSE(out.body.has_value());
  EXPECT_NE(out.body.error().message().find("timed out"), std::string::npos)
      << out.body.error().message();
}

boost::asio::awaitable<int> getAndDrop(std::shared_ptr<HTTPClient> client,
                                       std::shared_ptr<Logger> logger, std::string url) {
  auto get = Get(std::move(client), std::move(logger), std::move(url));
  auto r = co_await std::move(get);
  co_return r ? r->StatusCode : -1;
}

TEST(Client, DroppingAResponseAbortsItsTransfer) {
  test_support::Server server(
      [](const test_support::Request&) {
        test_support::Reply reply = Text(std::string(1000, 'x'));
        reply.chunkSize = 1;
        reply.chunkDelay = std::chrono::milliseconds(20);
        return reply;
      },
      kPublic);
  auto c = MakeClient(Options());
  EXPECT_EQ(RunSync(getAndDrop(c.http, c.log, server.Origin() + "/")), 200);
  EXPECT_TRUE(WaitUntil([&] { return c.transport->ActiveTransfers() == 0; }));
  EXPECT_TRUE(WaitUntil([&] { return server.OpenConnections() == 0; }));
}

boost::asio::awaitable<std::expected<std::string, Error>> fetchBody(
    std::shared_ptr<HTTPClient> client, std::shared_ptr<Logger> logger, std::string url,
    std::int64_t limit) {
  auto get = Get(std::move(client), std::move(logger), std::move(url));
  auto r = co_await std::move(get);
  if (!r) co_return std::unexpected(r.error());
  auto read = GetBodyBytes(std::move(*r), limit);
  co_return co_await std::move(read);
}

// The server's way of running a handler: on a strand of an io_context that its owner may stop
// and destroy as soon as the handler has finished. The engine wakes the reader from its own
// thread, at the cap or when the transfer ends, and must be done with the reader's executor by
// the time the reader goes on; else it lets go of the strand after the context is gone, which
// AddressSanitizer reports. A race, so each case runs many times.
TEST(Client, ReadersContextMayEndAsSoonAsTheReadReturns) {
  constexpr std::size_t kKiB = 1024;
  test_support::Server server(
      [](const test_support::Request& r) {
        return Text(std::string(r.target == "/large" ? 1024 * kKiB : 100 * kKiB, 'x'));
      },
      kPublic);
  auto c = MakeClient(Options());
  struct {
    std::string_view name;
    std::string path;
    std::int64_t limit;
    std::expected<std::size_t, std::string> want;  // body size, or the read's error
  } cases[] = {
      // More than the prefetch room, so the reader waits for the engine in both.
      {"woken at the cap", "/large", 256 * kKiB, std::unexpected("body too large")},
      {"woken when the transfer ends", "/small", 1024 * kKiB, 100 * kKiB},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    for (int i = 0; i < 200; ++i) {
      std::optional<boost::asio::io_context> ctx(std::in_place);
      auto done = boost::asio::co_spawn(
          boost::asio::make_strand(*ctx),
          fetchBody(c.http, c.log, server.Origin() + cs.path, cs.limit), boost::asio::use_future);
      ctx->run();
      ctx.reset();
      auto body = done.get();
      if (cs.want) {
        ASSERT_TRUE(body.has_value()) << body.error().message();
        EXPECT_EQ(body->size(), *cs.want);
      } else {
        ASSERT_FALSE(body.has_value());
        EXPECT_EQ(body.error().message(), cs.want.error());
      }
    }
  }
}

TEST(Client, EnvironmentProxyIsIgnored) {
  test_support::Server server([](const test_support::Request& r) { return Text(r.target); },
                              kPublic);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    ::setenv(name, "http://127.0.0.1:9", 1);
  }
  auto c = MakeClient(Options());
  auto out = Fetch(c, server.Origin() + "/direct");
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    ::unsetenv(name);
  }
  ASSERT_FALSE(out.getError) << out.getError->message();
  // A proxied request would carry the absolute URL as its target.
  EXPECT_EQ(out.body.value_or("?"), "/direct");
}

}  // namespace
}  // namespace tessaron
