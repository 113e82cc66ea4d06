#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/curl/transfer.h"
#include "platform/curl/trust_anchors.h"
#include "platform/error/error.h"
#include "tessaron/fetch/guard.h"
#include "tessaron/fetch/http_client.h"

namespace tessaron {

using platform::curl::TrustAnchors;

// The guarded transport: libcurl's transport (platform::curl::Transport, whose settings it
// keeps) with every dialled address passing controlBlockPrivateAddr under the transport's
// policy. Safe for concurrent use.
class SafeTransport {
 public:
  SafeTransport(std::shared_ptr<platform::curl::Engine> engine, AddressPolicy policy,
                std::vector<std::string> resolve,
                std::shared_ptr<const TrustAnchors> extraTrust = nullptr,
                std::shared_ptr<platform::budget::ByteBudget> bodyBudget = nullptr);
  // A transport whose engine could not start: every request fails with `startError`.
  explicit SafeTransport(platform::Error startError);

  const AddressPolicy& Policy() const { return *policy_; }

  // Sends `request` once (no redirect following), with the cookies of `jar`, and fails with
  // the time-limit error once `deadline` passes, also while the body is being read. Errors are
  // the cause alone; the client wraps them.
  boost::asio::awaitable<std::expected<Response, platform::Error>> RoundTrip(
      Request request, std::shared_ptr<CookieJar> jar,
      std::chrono::steady_clock::time_point deadline) const {
    return transport_.RoundTrip(std::move(request), std::move(jar), deadline);
  }

  // Live transfers (headers awaited or body unread), for tests and benchmarks.
  std::size_t ActiveTransfers() const { return transport_.ActiveTransfers(); }
  // Threads of the engine, for benchmarks.
  const std::shared_ptr<platform::curl::Engine>& engine() const { return transport_.engine(); }

 private:
  std::shared_ptr<const AddressPolicy> policy_;
  platform::curl::Transport transport_;
};

// A transport with an explicit policy. `resolveForTest` holds CURLOPT_RESOLVE entries
// ("host:port:address[,address]") that fix the addresses libcurl dials for fixture names;
// `extraTrust` adds trusted certificates to the system's store; every response body counts
// against `bodyBudget`, when given, as it arrives (see platform::curl::Transport).
std::expected<std::shared_ptr<SafeTransport>, platform::Error> newSafeTransport(
    AddressPolicy policy, std::vector<std::string> resolveForTest = {},
    std::shared_ptr<const TrustAnchors> extraTrust = nullptr,
    std::shared_ptr<platform::budget::ByteBudget> bodyBudget = nullptr);

// The transport of NewDefaultHTTPTransport, made on first use: the production guard with nothing
// exempt and the system's certificates only. The service builds its own transport from its
// settings at start-up instead. Should the fetch engine fail to start, every request through it
// fails with the reason.
const std::shared_ptr<SafeTransport>& defaultTransport();

}  // namespace tessaron
