#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/budget/byte_budget.h"
#include "platform/curl/transfer.h"
#include "platform/curl/trust_anchors.h"
#include "platform/error/error.h"
#include "tessaron/fetch/guard.h"

namespace platform::curl {
class Engine;
}

namespace tessaron {

using platform::curl::TrustAnchors;

// The guarded transport: libcurl's transport itself (platform::curl::Transport: its settings,
// its RoundTrip), made with controlBlockPrivateAddr under Policy() as the check of every
// dialled address. The client's httpTransport hands requests straight to it. Immutable; safe
// for concurrent use.
class GuardedTransport final : public platform::curl::Transport {
 public:
  // `resolve` holds CURLOPT_RESOLVE entries ("host:port:address[,address]") that fix the
  // addresses libcurl dials for some names; `extraTrust` adds trusted certificates to the
  // system's store; every response body counts against `bodyBudget`, when given, as it arrives
  // (see platform::curl::Transport).
  GuardedTransport(std::shared_ptr<platform::curl::Engine> engine, AddressPolicy policy,
                   std::vector<std::string> resolve,
                   std::shared_ptr<const TrustAnchors> extraTrust = nullptr,
                   std::shared_ptr<platform::budget::ByteBudget> bodyBudget = nullptr);
  // A transport whose engine could not start: every request fails with `startError`.
  explicit GuardedTransport(platform::Error startError);

  // The addresses exempt from the guard: the dial check's, and the host checks' of the client
  // that sends through this transport.
  const AddressPolicy& Policy() const { return *policy_; }

 private:
  GuardedTransport(std::shared_ptr<platform::curl::Engine> engine,
                   std::shared_ptr<const AddressPolicy> policy, std::vector<std::string> resolve,
                   std::shared_ptr<const TrustAnchors> extraTrust,
                   std::shared_ptr<platform::budget::ByteBudget> bodyBudget);

  std::shared_ptr<const AddressPolicy> policy_;
};

// A guarded transport on an engine of its own, with an explicit policy. `resolveForTest` holds
// CURLOPT_RESOLVE entries that fix the addresses libcurl dials for fixture names; `extraTrust`
// adds trusted certificates to the system's store; every response body counts against
// `bodyBudget`, when given, as it arrives. Fails when the engine cannot start.
std::expected<std::shared_ptr<GuardedTransport>, platform::Error> NewGuardedTransport(
    AddressPolicy policy, std::vector<std::string> resolveForTest = {},
    std::shared_ptr<const TrustAnchors> extraTrust = nullptr,
    std::shared_ptr<platform::budget::ByteBudget> bodyBudget = nullptr);

// guardedTransport: the transport of NewDefaultHTTPTransport, made on first use: the production
// guard with nothing exempt and the system's certificates only. The service builds its own
// transport from its settings at start-up instead. Should the fetch engine fail to start,
// every request through it fails with the reason.
const std::shared_ptr<GuardedTransport>& guardedTransport();

}  // namespace tessaron
