#include "tessaron/fetch/outcome.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/fetch_fakes.h"
#include "support/fixture_server.h"
#include "support/run_sync.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/fetch/transport.h"

namespace tessaron {
namespace {

// A loopback address that these tests allow and so treat as public; 127.0.0.1 stays refused.
constexpr char kPublic[] = "127.0.0.2";

boost::asio::awaitable<FetchOutcome> fetchOutcome(std::shared_ptr<HTTPClient> client,
                                                  std::string url, std::int64_t maxBody) {
  GuardedFetcher fetcher(std::move(client), std::make_shared<test_support::RecordingLogger>(),
                         maxBody);
  auto fetch = fetcher.Fetch(*platform::url::Url::Parse(url), BodyRead::kAlways);
  auto fetched = co_await std::move(fetch);
  co_return FetchOutcomeOf(fetched);
}

test_support::Reply Reply(int status, std::string body = "x") {
  test_support::Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Real fetch failures against loopback fixtures, each mapped to how the fetch ended.
TEST(FetchOutcome, RealFetchesMapToTheirOutcome) {
  test_support::Server server(
      [](const test_support::Request& r) {
        if (r.target == "/missing") return Reply(404);
        if (r.target == "/broken") return Reply(503);
        if (r.target == "/big") return Reply(200, std::string(4096, 'b'));
        if (r.target == "/loop") {
          test_support::Reply loop = Reply(302);
          loop.headers = {{"Location", "/loop"}};
          return loop;
        }
        if (r.target == "/to-private") {
          test_support::Reply away = Reply(302);
          away.headers = {{"Location", "http://127.0.0.1/"}};
          return away;
        }
        if (r.target == "/slow-headers") {
          test_support::Reply slow = Reply(200);
          slow.headerDelay = std::chrono::milliseconds(3000);
          return slow;
        }
        if (r.target == "/slow-body") {
          test_support::Reply slow = Reply(200, std::string(256, 's'));
          slow.chunked = true;
          slow.chunkSize = 16;
          slow.chunkDelay = std::chrono::milliseconds(200);
          return slow;
        }
        return Reply(200, "hello");
      },
      kPublic);
  const std::string port = std::to_string(server.port());
  // A port on the allowed address where nothing listens any more.
  const std::uint16_t closedPort =
      test_support::Server([](const test_support::Request&) { return Reply(200); }, kPublic).port();

  auto policy = AddressPolicy::Parse("127.0.0.2/32");
  ASSERT_TRUE(policy.has_value());
  // "rebind.test" passes the host check but libcurl dials a refused address.
  auto transport = NewGuardedTransport(*policy, {"rebind.test:" + port + ":127.0.0.3"});
  ASSERT_TRUE(transport.has_value()) << transport.error().message();
  auto client = NewHTTPClient(
      std::make_shared<const httpTransport>(*transport, "outcome-test"),
      std::chrono::milliseconds(1000),
      test_support::FakeResolver({{"rebind.test", {kPublic}}, {"private.test", {"10.0.0.1"}}}));

  std::mutex mu;
  std::vector<FetchOutcome> heard;
  client->SetFetchObserver([&](FetchOutcome o) {
    std::lock_guard lock(mu);
    heard.push_back(o);
  });

  const std::string origin = server.Origin();
  struct {
    std::string url;
    FetchOutcome want;
    std::string_view label;
  } cases[] = {
      {origin + "/", FetchOutcome::kAnswered, "answered"},
      {origin + "/missing", FetchOutcome::kHttpError, "http_error"},
      {origin + "/broken", FetchOutcome::kHttpError, "http_error"},
      {origin + "/slow-headers", FetchOutcome::kTimeout, "timeout"},
      {origin + "/slow-body", FetchOutcome::kTimeout, "timeout"},
      // The guard: the host check, a redirect target, the address actually dialled.
      {"http://private.test/", FetchOutcome::kRefused, "refused"},
      {"http://127.0.0.1:" + port + "/", FetchOutcome::kRefused, "refused"},
      {origin + "/to-private", FetchOutcome::kRefused, "refused"},
      {"http://rebind.test:" + port + "/", FetchOutcome::kRefused, "refused"},
      {origin + "/big", FetchOutcome::kTooLarge, "too_large"},
      {"http://127.0.0.2:" + std::to_string(closedPort) + "/", FetchOutcome::kConnectionFailed,
       "connection_failed"},
      {"http://unknown.test/", FetchOutcome::kConnectionFailed, "connection_failed"},
      {origin + "/loop", FetchOutcome::kTooManyRedirects, "too_many_redirects"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    FetchOutcome got = test_support::RunSync(fetchOutcome(client, c.url, 1024));
    EXPECT_EQ(FetchOutcomeLabel(got), c.label);
    EXPECT_EQ(got, c.want);
    // The client's observer hears of each fetch once, with the same outcome.
    std::lock_guard lock(mu);
    EXPECT_EQ(heard, std::vector<FetchOutcome>{c.want});
    heard.clear();
  }
}

boost::asio::awaitable<void> getAndDrop(std::shared_ptr<HTTPClient> client, std::string url) {
  auto get = Get(client, std::make_shared<test_support::RecordingLogger>(), std::move(url));
  auto response = co_await std::move(get);
  EXPECT_TRUE(response.has_value());
}

// A caller may look at the status and drop the response unread: the fetch still ends once.
TEST(FetchOutcome, ResponseDroppedUnreadEndsByItsStatus) {
  test_support::Server server(
      [](const test_support::Request& r) { return Reply(r.target == "/missing" ? 404 : 200); },
      kPublic);
  auto policy = AddressPolicy::Parse("127.0.0.2/32");
  ASSERT_TRUE(policy.has_value());
  auto transport = NewGuardedTransport(*policy);
  ASSERT_TRUE(transport.has_value()) << transport.error().message();
  auto client = NewHTTPClient(std::make_shared<const httpTransport>(*transport, "outcome-test"),
                              std::chrono::milliseconds(1000), test_support::FakeResolver({}));
  std::mutex mu;
  std::vector<FetchOutcome> heard;
  client->SetFetchObserver([&](FetchOutcome o) {
    std::lock_guard lock(mu);
    heard.push_back(o);
  });
  test_support::RunSync(getAndDrop(client, server.Origin() + "/missing"));
  test_support::RunSync(getAndDrop(client, server.Origin() + "/"));
  std::lock_guard lock(mu);
  EXPECT_EQ(heard, (std::vector<FetchOutcome>{FetchOutcome::kHttpError, FetchOutcome::kAnswered}));
}

}  // namespace
}  // namespace tessaron
