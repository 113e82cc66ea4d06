// Discoveries of sites served over HTTPS: Debian's nginx with HTTP/2 in front of a fixture
// server, its certificates from an authority made for the test and trusted by this client
// alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_sites.h"
#include "support/fetch_fakes.h"
#include "support/fixture_server.h"
#include "support/images.h"
#include "support/tls_front.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/fetch/transport.h"
#include "tessaron/pipeline/discovery.h"

namespace tessaron {
namespace {

constexpr int kLinks = 25;

// A home page declaring kLinks icons ("/i/N.png") and whatever `extra` links; every other path
// of the site is a 32 x 32 PNG.
test_support::Handler Site(std::vector<std::string> extra) {
  std::string page = "<!DOCTYPE html><html><head><title>secure</title>";
  for (int i = 0; i < kLinks; ++i) {
    page += "<link rel=\"icon\" href=\"/i/" + std::to_string(i) + ".png\">";
  }
  for (const auto& href : extra) page += "<link rel=\"icon\" href=\"" + href + "\">";
  page += "</head><body>secure</body></html>";
  return [page, png = test_support::Png(32, 32)](const test_support::Request& r) {
    test_support::Reply reply;
    reply.headers = {{"Content-Type", r.target == "/" ? "text/html" : "image/png"}};
    reply.body = r.target == "/" ? page : png;
    return reply;
  };
}

class HttpsDiscovery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_support::RegisterFormats();
    ca_ = new test_support::TestCertificateAuthority();
  }
  static void TearDownTestSuite() { delete ca_; }

  // A Tessaron whose client trusts the test authority, reaches each of `hosts` ("name:port")
  // at 127.0.0.1, and writes its fetch log into `log`.
  static std::shared_ptr<const Tessaron> NewTessaron(const std::vector<std::string>& hosts, int log,
                                                     std::chrono::milliseconds timeout) {
    std::vector<std::string> dial;
    test_support::Answers answers;
    for (const auto& h : hosts) {
      dial.push_back(h + ":127.0.0.1");
      answers[h.substr(0, h.find(':'))] = {"127.0.0.1"};
    }
    auto trust = TrustAnchors::FromPEMFile(ca_->CertFile());
    EXPECT_TRUE(trust.has_value());
    auto transport = NewGuardedTransport(*AddressPolicy::Parse("127.0.0.1/32"), dial, *trust);
    EXPECT_TRUE(transport.has_value());
    auto client = NewHTTPClient(
        std::make_shared<const httpTransport>(*transport, std::string(kDefaultUserAgent)), timeout,
        test_support::FakeResolver(answers));
    return New({WithHTTPClient(client), WithLoggerForTest(NewDefaultLogger(log))});
  }

  static test_support::TestCertificateAuthority* ca_;
};

test_support::TestCertificateAuthority* HttpsDiscovery::ca_ = nullptr;

// Every candidate of one discovery shares the page's HTTP/2 connection.
TEST_F(HttpsDiscovery, Http2SiteIsDiscoveredOverOneConnection) {
  test_support::Server origin(Site({}));
  test_support::TlsFront front(
      {{ca_->Issue("secure", {"DNS:secure.test"}), "127.0.0.1:" + std::to_string(origin.port())}});
  const std::string host = "secure.test:" + std::to_string(front.port());
  test_support::Pipe log;
  auto t = NewTessaron({host}, log.fd(), kClientTimeout);

  FetchResult got = test_support::RunOnThreads(fetchIcons(t->fetcher(), "https://" + host + "/"));
  ASSERT_TRUE(got) << got.error().message();
  // The declared icons and the three default paths.
  EXPECT_EQ(got->icons.size(), kLinks + 3u);
  for (const Icon& icon : got->icons) {
    EXPECT_TRUE(icon.URL.starts_with("https://" + host + "/")) << icon.URL;
    EXPECT_EQ(icon.Width, 32);
  }
  ASSERT_TRUE(front.WaitForRequests(kLinks + 4u));
  const auto served = front.Requests();
  EXPECT_EQ(served.size(), kLinks + 4u);
  for (const auto& line : served) EXPECT_NE(line.find(" HTTP/2.0 200 "), std::string::npos) << line;
  EXPECT_EQ(front.Connections(), 1);
}

// Candidates on a host with a self-signed certificate, on a host whose certificate names
// another host, and on a host that never completes its handshake are dropped; each failure is
// one fetch-log line; the discovery costs no more than the client's limit.
TEST_F(HttpsDiscovery, CandidatesBehindUntrustedOrSilentHostsAreDroppedAndLogged) {
  test_support::Server icons(Site({}));
  const std::string upstream = "127.0.0.1:" + std::to_string(icons.port());
  test_support::TlsFront bad({{ca_->SelfSigned("selfsigned", {"DNS:selfsigned.test"}), upstream},
                              {ca_->Issue("other", {"DNS:other.test"}), upstream}});
  test_support::SilentListener silent;
  const std::string selfSigned = "selfsigned.test:" + std::to_string(bad.port(0));
  const std::string wrongName = "wrong.test:" + std::to_string(bad.port(1));
  const std::string silentHost = "silent.test:" + std::to_string(silent.port());
  const std::vector<std::string> refused = {"https://" + selfSigned + "/a.png",
                                            "https://" + wrongName + "/b.png",
                                            "https://" + silentHost + "/c.png"};
  test_support::Server origin(Site(refused));
  test_support::TlsFront front(
      {{ca_->Issue("secure", {"DNS:secure.test"}), "127.0.0.1:" + std::to_string(origin.port())}});
  const std::string host = "secure.test:" + std::to_string(front.port());
  test_support::Pipe log;
  const std::chrono::milliseconds limit(1500);
  auto t = NewTessaron({host, selfSigned, wrongName, silentHost}, log.fd(), limit);

  const auto start = std::chrono::steady_clock::now();
  FetchResult got = test_support::RunOnThreads(fetchIcons(t->fetcher(), "https://" + host + "/"));
  // The page's limit plus the candidates' limit: nothing waits past either.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * limit);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->icons.size(), kLinks + 3u);
  for (const Icon& icon : got->icons) {
    EXPECT_TRUE(icon.URL.starts_with("https://" + host + "/")) << icon.URL;
  }
  EXPECT_TRUE(bad.Requests(0).empty());
  EXPECT_TRUE(bad.Requests(1).empty());

  std::vector<std::string> errors;
  std::istringstream lines(log.Drain());
  for (std::string line; std::getline(lines, line);) {
    auto message = test_support::MessageOfLogLine(line + "\n");
    ASSERT_TRUE(message.has_value()) << line;
    if (message->starts_with("Error: ")) errors.push_back(*message);
  }
  const std::string causes[] = {
      "SSL certificate problem: self-signed certificate",
      "SSL: no alternative certificate subject name matches target host name 'wrong.test'",
      "connecting to " + silentHost + " timed out after ",
  };
  ASSERT_EQ(errors.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string want =
        "Error: GET " + refused[i] + " Get \"" + refused[i] + "\": " + causes[i];
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&want](const std::string& e) { return e.starts_with(want); }),
              1)
        << want;
  }
}

}  // namespace
}  // namespace tessaron
