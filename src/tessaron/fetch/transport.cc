#include "tessaron/fetch/transport.h"

#include <utility>

#include "platform/curl/engine.h"

namespace tessaron {

using platform::Error;

namespace {

// The dial check of a transport under `policy`.
platform::curl::DialCheck guardDials(std::shared_ptr<const AddressPolicy> policy) {
  return [policy = std::move(policy)](std::string_view address) {
    return controlBlockPrivateAddr("tcp", address, *policy);
  };
}

}  // namespace

SafeTransport::SafeTransport(std::shared_ptr<platform::curl::Engine> engine, AddressPolicy policy,
                             std::vector<std::string> resolve,
                             std::shared_ptr<const TrustAnchors> extraTrust,
                             std::shared_ptr<platform::budget::ByteBudget> bodyBudget)
    : policy_(std::make_shared<const AddressPolicy>(std::move(policy))),
      transport_(std::move(engine), guardDials(policy_), std::move(resolve), std::move(extraTrust),
                 std::move(bodyBudget)) {}

SafeTransport::SafeTransport(Error startError)
    : policy_(std::make_shared<const AddressPolicy>()), transport_(std::move(startError)) {}

std::expected<std::shared_ptr<SafeTransport>, Error> newSafeTransport(
    AddressPolicy policy, std::vector<std::string> resolveForTest,
    std::shared_ptr<const TrustAnchors> extraTrust,
    std::shared_ptr<platform::budget::ByteBudget> bodyBudget) {
  // Touch the tables now, so that no fetch pays for their parse.
  (void)blockedPrefixes();
  (void)transitionPrefixes();
  auto engine = platform::curl::Engine::Start({});
  if (!engine) return std::unexpected(engine.error());
  return std::make_shared<SafeTransport>(std::move(*engine), std::move(policy),
                                         std::move(resolveForTest), std::move(extraTrust),
                                         std::move(bodyBudget));
}

const std::shared_ptr<SafeTransport>& defaultTransport() {
  static const std::shared_ptr<SafeTransport> transport = [] {
    auto made = newSafeTransport(AddressPolicy());
    // Without an engine every request fails with the reason; the caller decides what that means.
    return made ? std::move(*made) : std::make_shared<SafeTransport>(std::move(made.error()));
  }();
  return transport;
}

}  // namespace tessaron
