// The guarded client over HTTPS: Debian's nginx in front of a fixture server, with a
// certificate authority made for the test and trusted by this client alone.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "support/fetch_fakes.h"
#include "support/fixture_server.h"
#include "support/run_sync.h"
#include "support/tls_front.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/transport.h"

namespace tessaron {
namespace {

using platform::Error;
using test_support::RunSync;

struct Client {
  std::shared_ptr<GuardedTransport> transport;
  std::shared_ptr<HTTPClient> http;
  std::shared_ptr<test_support::RecordingLogger> log =
      std::make_shared<test_support::RecordingLogger>();
};

// A client that reaches `names` (each "host:port") at 127.0.0.1 and trusts `caFile` besides the
// system's store (none when empty).
Client MakeClient(const std::vector<std::string>& names, const std::string& caFile,
                  std::chrono::milliseconds timeout = kClientTimeout) {
  std::vector<std::string> dial;
  test_support::Answers answers;
  for (const auto& n : names) {
    dial.push_back(n + ":127.0.0.1");
    answers[n.substr(0, n.find(':'))] = {"127.0.0.1"};
  }
  std::shared_ptr<const TrustAnchors> trust;
  if (!caFile.empty()) {
    auto anchors = TrustAnchors::FromPEMFile(caFile);
    EXPECT_TRUE(anchors.has_value()) << anchors.error().message();
    trust = *anchors;
  }
  auto transport = NewGuardedTransport(*AddressPolicy::Parse("127.0.0.1/32"), dial, trust);
  EXPECT_TRUE(transport.has_value());
  Client c;
  c.transport = *transport;
  c.http = NewHTTPClient(std::make_shared<const httpTransport>(c.transport, "tls-test/1.0"),
                         timeout, test_support::FakeResolver(answers));
  return c;
}

struct Outcome {
  std::optional<Error> error;  // of Get or of the body
  std::string body;
};

boost::asio::awaitable<Outcome> fetch(std::shared_ptr<HTTPClient> client,
                                      std::shared_ptr<Logger> logger, std::string url) {
  Outcome out;
  auto get = Get(std::move(client), std::move(logger), std::move(url));
  auto r = co_await std::move(get);
  if (!r) {
    out.error = r.error();
    co_return out;
  }
  auto read = GetBodyBytes(std::move(*r), 10485760);
  auto body = co_await std::move(read);
  if (body) {
    out.body = std::move(*body);
  } else {
    out.error = body.error();
  }
  co_return out;
}

Outcome Fetch(const Client& c, std::string url) {
  return RunSync(fetch(c.http, c.log, std::move(url)));
}

// Several fetches at once on one io_context, as a discovery's candidates run.
std::vector<Outcome> FetchAll(const Client& c, const std::vector<std::string>& urls) {
  boost::asio::io_context ctx;
  std::vector<std::future<Outcome>> futures;
  for (const auto& u : urls) {
    futures.push_back(boost::asio::co_spawn(ctx, fetch(c.http, c.log, u), boost::asio::use_future));
  }
  ctx.run();
  std::vector<Outcome> out;
  for (auto& f : futures) out.push_back(f.get());
  return out;
}

// One origin behind nginx on three listeners: a certificate from the test authority for
// secure.test, a self-signed one for selfsigned.test, and one from the authority for another
// name than the one the client asks for.
class TlsClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    origin_ = new test_support::Server([](const test_support::Request& r) {
      test_support::Reply reply;
      reply.body = "served " + r.target;
      return reply;
    });
    ca_ = new test_support::TestCertificateAuthority();
    const std::string upstream = "127.0.0.1:" + std::to_string(origin_->port());
    front_ = new test_support::TlsFront({
        {ca_->Issue("secure", {"DNS:secure.test"}), upstream},
        {ca_->SelfSigned("selfsigned", {"DNS:selfsigned.test"}), upstream},
        {ca_->Issue("other", {"DNS:other.test"}), upstream},
    });
  }
  static void TearDownTestSuite() {
    delete front_;
    delete ca_;
    delete origin_;
  }

  // "name:port" of listener `i`.
  static std::string Host(const char* name, std::size_t i) {
    return std::string(name) + ":" + std::to_string(front_->port(i));
  }
  static Client Trusting(std::chrono::milliseconds timeout = kClientTimeout) {
    return MakeClient({Host("secure.test", 0), Host("selfsigned.test", 1), Host("wrong.test", 2)},
                      ca_->CertFile(), timeout);
  }
  // Whether the origin behind nginx saw a request for `target`.
  static bool OriginSaw(const std::string& target) {
    for (const auto& r : origin_->Requests()) {
      if (r.target == target) return true;
    }
    return false;
  }

  static test_support::Server* origin_;
  static test_support::TestCertificateAuthority* ca_;
  static test_support::TlsFront* front_;
};

test_support::Server* TlsClient::origin_ = nullptr;
test_support::TestCertificateAuthority* TlsClient::ca_ = nullptr;
test_support::TlsFront* TlsClient::front_ = nullptr;

TEST_F(TlsClient, FetchesOverHttp2AndReusesTheConnection) {
  auto c = Trusting();
  const std::string url = "https://" + Host("secure.test", 0) + "/h2";
  for (int i = 0; i < 3; ++i) {
    auto out = Fetch(c, url);
    ASSERT_FALSE(out.error) << out.error->message();
    EXPECT_EQ(out.body, "served /h2");
  }
  const auto logged = c.log->Entries();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged.back().url, url);
  EXPECT_EQ(logged.back().status, 200);
  ASSERT_TRUE(front_->WaitForRequests(3));
  std::vector<std::string> h2;
  for (const auto& line : front_->Requests(0)) {
    if (line.ends_with(" /h2")) h2.push_back(line.substr(line.find(' ') + 1));
  }
  EXPECT_EQ(h2, std::vector<std::string>(3, "HTTP/2.0 200 /h2"));
  EXPECT_EQ(front_->Connections(0), 1);
}

TEST_F(TlsClient, UntrustedCertificatesAreRefusedBeforeAnyRequest) {
  struct {
    std::string url;
    bool trusting;  // the client trusts the test authority
    std::string cause;
  } cases[] = {
      {"https://" + Host("selfsigned.test", 1) + "/self", true,
       "SSL certificate problem: self-signed certificate"},
      {"https://" + Host("wrong.test", 2) + "/name", true,
       "SSL: no alternative certificate subject name matches target host name 'wrong.test'"},
      // The system's store alone does not know the test authority.
      {"https://" + Host("secure.test", 0) + "/unknown", false,
       "SSL certificate problem: unable to get local issuer certificate"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.url);
    Client c = cs.trusting ? Trusting() : MakeClient({Host("secure.test", 0)}, /*caFile=*/"");
    auto out = Fetch(c, cs.url);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->message(), "Get \"" + cs.url + "\": " + cs.cause);
    ASSERT_EQ(c.log->Entries().size(), 1u);
    EXPECT_EQ(c.log->Entries()[0].error, out.error->message());
    EXPECT_FALSE(OriginSaw(cs.url.substr(cs.url.rfind('/'))));
  }
}

// `Get "<url>": connecting to <host> timed out after <N> ms`
bool IsConnectTimeout(const std::string& message, const std::string& url, const std::string& host) {
  const std::string head = "Get \"" + url + "\": connecting to " + host + " timed out after ";
  if (!message.starts_with(head) || !message.ends_with(" ms")) return false;
  const std::string n = message.substr(head.size(), message.size() - head.size() - 3);
  return !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
}

// A host whose TLS handshake never completes: the first transfer's own connection attempt and
// the transfers waiting to share it all fail at their limit, each saying that connecting timed
// out, also when the one that waits has the shorter limit.
TEST_F(TlsClient, HandshakeThatNeverCompletesTimesOutWhileConnecting) {
  test_support::SilentListener silent;
  const std::string host = "silent.test:" + std::to_string(silent.port());
  auto c = MakeClient({host}, ca_->CertFile(), std::chrono::milliseconds(700));
  std::vector<std::string> urls;
  for (int i = 0; i < 4; ++i) urls.push_back("https://" + host + "/" + std::to_string(i));
  for (std::size_t i = 0; auto& out : FetchAll(c, urls)) {
    SCOPED_TRACE(urls[i]);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(IsConnectTimeout(out.error->message(), urls[i++], host)) << out.error->message();
  }

  // Two clients on one transport: the one with the shorter limit waits for the other's
  // connection to the same host, and still fails at its own limit, first.
  auto slow = NewHTTPClient(c.http->Transport(), std::chrono::seconds(2), c.http->Resolver());
  auto quick =
      NewHTTPClient(c.http->Transport(), std::chrono::milliseconds(300), c.http->Resolver());
  boost::asio::io_context ctx;
  std::vector<std::string> finished;
  auto record = [&finished](const char* who) {
    return [&finished, who](std::exception_ptr, Outcome out) {
      finished.push_back(std::string(who) + ": " + (out.error ? out.error->message() : "ok"));
    };
  };
  boost::asio::co_spawn(ctx, fetch(slow, c.log, urls[0]), record("slow"));
  boost::asio::co_spawn(ctx, fetch(quick, c.log, urls[1]), record("quick"));
  ctx.run();
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_TRUE(finished[0].starts_with("quick: ") &&
              IsConnectTimeout(finished[0].substr(7), urls[1], host))
      << finished[0];
  EXPECT_TRUE(finished[1].starts_with("slow: ")) << finished[1];
}

}  // namespace
}  // namespace tessaron
