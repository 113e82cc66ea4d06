#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/budget/byte_budget.h"
#include "platform/curl/cookie_jar.h"
#include "platform/curl/request.h"
#include "platform/curl/response.h"
#include "platform/curl/trust_anchors.h"
#include "platform/error/error.h"

namespace platform::curl {

class Engine;
class VerifyStore;

// Checks an address that a transfer is about to dial ("ip:port", or "[ip%zone]:port" for
// IPv6). An error refuses it: the transfer tries the next address, and fails with
// "dial tcp <address>: <error>" for the first refusal when none could be reached. Called on
// the engine thread; must be quick and safe for concurrent calls.
using DialCheck = std::function<std::expected<void, Error>(std::string_view address)>;

// Sends one request over a libcurl engine and returns once the response headers have arrived.
// Every address libcurl dials passes the dial check; no proxy is ever used; only http and
// https are spoken. Settings: connect limit 30 s, TCP keep-alive 30 s, at most 4 idle
// connections kept in each of the engine's 32 pools, each closed after 90 s idle, HTTP/2 over
// TLS, gzip offered and decoded. With a budget, each transfer takes room for what it costs
// besides its body before it starts, and every response body's buffer is charged to it as the
// body arrives (besides the request's own BodyBudget); a transfer or body that finds no room
// waits for it (a body pauses) at most the budget's wait limit, and otherwise fails with the
// budget's refusal.
// Safe for concurrent use.
class Transport {
 public:
  // `resolve` holds CURLOPT_RESOLVE entries ("host:port:address[,address]") that fix the
  // addresses dialled for some names; `extraTrust` adds trusted certificates to the system's.
  Transport(std::shared_ptr<Engine> engine, DialCheck dialCheck, std::vector<std::string> resolve,
            std::shared_ptr<const TrustAnchors> extraTrust = nullptr,
            std::shared_ptr<budget::ByteBudget> bodyBudget = nullptr);
  // A transport whose engine could not start: every request fails with `startError`.
  explicit Transport(Error startError);
  ~Transport();

  // Sends `request` once (no redirect following), with the cookies of `jar`, and fails with
  // an error of kind kTimedOut once `deadline` passes, also while the body is being read.
  boost::asio::awaitable<std::expected<Response, Error>> RoundTrip(
      Request request, std::shared_ptr<CookieJar> jar,
      std::chrono::steady_clock::time_point deadline) const;

  // Live transfers (headers awaited or body unread), for tests and benchmarks.
  std::size_t ActiveTransfers() const;
  // Threads of the engine, for benchmarks.
  const std::shared_ptr<Engine>& engine() const { return engine_; }

 private:
  std::shared_ptr<Engine> engine_;
  std::shared_ptr<const DialCheck> dialCheck_;
  std::vector<std::string> resolve_;
  // The system's certificates and the extra ones: one store for every connection.
  std::shared_ptr<const VerifyStore> verify_;
  std::shared_ptr<budget::ByteBudget> bodyBudget_;
  std::optional<Error> startError_;
};

}  // namespace platform::curl
