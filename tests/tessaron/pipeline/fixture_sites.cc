#include "fixture_sites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ico/ico.h"
#include "tessaron/fetch/guard.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/logger.h"
#include "tessaron/fetch/transport.h"

namespace test_support {

namespace net = boost::asio;

struct FixtureSites::State {
  std::map<std::pair<std::string, std::string>, SiteReply> routes;  // read-only once serving
  std::vector<std::string> hosts;
  // 0 until the constructor has started the server and learned its port.
  std::atomic<int> port{0};
  std::atomic<int> requests{0};
  std::atomic<int> inFlight{0};
  std::atomic<int> maxInFlight{0};
};

namespace {

// Discards the fetch log.
class NullLogger : public tessaron::Logger {
 public:
  void LogError(const platform::Error&) override {}
  void LogResponse(const tessaron::Request&, const tessaron::Response*, std::chrono::nanoseconds,
                   const platform::Error*) override {}
};

// Both arguments are taken by value because a coroutine may resume after its caller's variables
// are gone. A host of no route fails here, before any connection is tried.
net::awaitable<std::expected<std::vector<platform::net::Addr>, platform::Error>> lookupFixture(
    std::shared_ptr<const std::vector<std::string>> hosts, std::string host) {
  if (std::find(hosts->begin(), hosts->end(), host) == hosts->end()) {
    co_return std::unexpected(platform::Error("lookup " + host + ": no such host"));
  }
  co_return std::vector<platform::net::Addr>{*platform::net::Addr::Parse("127.0.0.1")};
}

// Waits without blocking the thread, so other requests on the same executor go on meanwhile.
net::awaitable<void> pause(std::chrono::milliseconds d) {
  net::steady_timer timer(co_await net::this_coro::executor, d);
  auto wait = timer.async_wait(net::use_awaitable);
  co_await std::move(wait);
}

net::awaitable<void> serve(std::shared_ptr<FixtureSites::State> state,
                           platform::http::ResponseWriter& w, platform::http::Request& r) {
  ++state->requests;
  const int now = ++state->inFlight;
  for (int seen = state->maxInFlight.load(); now > seen;) {
    if (state->maxInFlight.compare_exchange_weak(seen, now)) break;
  }
  std::string host = r.host.substr(0, r.host.rfind(':'));
  auto it = state->routes.find({host, r.path});
  SiteReply reply;
  if (it == state->routes.end()) {
    reply = SiteReply{404, "text/html", "<!DOCTYPE html><html><body>Not found</body></html>"};
  } else {
    reply = it->second;
  }
  if (reply.waitForRequests > 0) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (state->requests.load() < reply.waitForRequests &&
           std::chrono::steady_clock::now() < give_up) {
      auto wait = pause(std::chrono::milliseconds(2));
      co_await std::move(wait);
    }
    if (state->requests.load() < reply.waitForRequests)
      reply = SiteReply{503, "text/plain", "late"};
  }
  if (reply.delay.count() > 0) {
    auto wait = pause(reply.delay);
    co_await std::move(wait);
  }
  const std::string port = std::to_string(state->port.load());
  for (auto at = reply.body.find("{PORT}"); at != std::string::npos;
       at = reply.body.find("{PORT}", at + port.size())) {
    reply.body.replace(at, 6, port);
  }
  if (auto at = reply.location.find("{PORT}"); at != std::string::npos) {
    reply.location.replace(at, 6, port);
  }
  --state->inFlight;
  if (!reply.location.empty()) w.header().Set("Location", reply.location);
  w.header().Set("Content-Type", reply.contentType);
  w.WriteHeader(reply.status);
  (void)w.Write(reply.body);
}

}  // namespace

FixtureSites::FixtureSites(std::vector<Route> routes) : state_(std::make_shared<State>()) {
  // Hosts are listed once each, in order of first appearance. If two routes share host and path,
  // the later one wins.
  for (Route& route : routes) {
    if (std::find(state_->hosts.begin(), state_->hosts.end(), route.host) == state_->hosts.end()) {
      state_->hosts.push_back(route.host);
    }
    state_->routes[{route.host, route.path}] = std::move(route.reply);
  }
  // Started only after the routes are filled in: the handler reads them without a lock.
  server_ = std::make_unique<test_support::TestServer>(
      [state = state_](platform::http::ResponseWriter& w, platform::http::Request& r) {
        return serve(state, w, r);
      });
  state_->port = server_->port();
}

FixtureSites::~FixtureSites() = default;

std::string FixtureSites::Url(const std::string& host, const std::string& path) const {
  return "http://" + host + ":" + std::to_string(server_->port()) + path;
}

std::shared_ptr<const tessaron::Tessaron> FixtureSites::NewTessaron(
    std::chrono::milliseconds timeout, tessaron::Options more) const {
  using namespace tessaron;
  std::vector<std::string> dial;
  for (const std::string& host : state_->hosts) {
    dial.push_back(host + ":" + std::to_string(server_->port()) + ":127.0.0.1");
  }
  auto policy = AddressPolicy::Parse("127.0.0.1/32");
  EXPECT_TRUE(policy.has_value());
  auto transport = NewGuardedTransport(*policy, std::move(dial));
  EXPECT_TRUE(transport.has_value());
  auto hosts = std::make_shared<const std::vector<std::string>>(state_->hosts);
  auto client = NewHTTPClient(
      std::make_shared<const httpTransport>(*transport, std::string(kDefaultUserAgent)), timeout,
      [hosts](std::string host) { return lookupFixture(hosts, std::move(host)); });
  Options options{WithHTTPClient(std::move(client)),
                  WithLoggerForTest(std::make_shared<NullLogger>())};
  options.insert(options.end(), more.begin(), more.end());
  return New(options);
}

// Never reset: several discoveries against one fixture add up.
int FixtureSites::Requests() const { return state_->requests.load(); }
int FixtureSites::MaxInFlight() const { return state_->maxInFlight.load(); }

void RegisterFormats() { ico::Register(); }

}  // namespace test_support
