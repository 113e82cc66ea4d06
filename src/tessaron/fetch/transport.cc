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

GuardedTransport::GuardedTransport(std::shared_ptr<platform::curl::Engine> engine,
                                   AddressPolicy policy, std::vector<std::string> resolve,
                                   std::shared_ptr<const TrustAnchors> extraTrust,
                                   std::shared_ptr<platform::budget::ByteBudget> bodyBudget)
    : GuardedTransport(std::move(engine), std::make_shared<const AddressPolicy>(std::move(policy)),
                       std::move(resolve), std::move(extraTrust), std::move(bodyBudget)) {}

GuardedTransport::GuardedTransport(std::shared_ptr<platform::curl::Engine> engine,
                                   std::shared_ptr<const AddressPolicy> policy,
                                   std::vector<std::string> resolve,
                                   std::shared_ptr<const TrustAnchors> extraTrust,
                                   std::shared_ptr<platform::budget::ByteBudget> bodyBudget)
    : Transport(std::move(engine), guardDials(policy), std::move(resolve), std::move(extraTrust),
                std::move(bodyBudget)),
      policy_(std::move(policy)) {}

GuardedTransport::GuardedTransport(Error startError)
    : Transport(std::move(startError)), policy_(std::make_shared<const AddressPolicy>()) {}

std::expected<std::shared_ptr<GuardedTransport>, Error> NewGuardedTransport(
    AddressPolicy policy, std::vector<std::string> resolveForTest,
    std::shared_ptr<const TrustAnchors> extraTrust,
    std::shared_ptr<platform::budget::ByteBudget> bodyBudget) {
  // Touch the tables now, so that no fetch pays for their parse.
  (void)blockedPrefixes();
  (void)transitionPrefixes();
  auto engine = platform::curl::Engine::Start({});
  if (!engine) return std::unexpected(engine.error());
  return std::make_shared<GuardedTransport>(std::move(*engine), std::move(policy),
                                            std::move(resolveForTest), std::move(extraTrust),
                                            std::move(bodyBudget));
}

const std::shared_ptr<GuardedTransport>& guardedTransport() {
  static const std::shared_ptr<GuardedTransport> transport = [] {
    auto made = NewGuardedTransport(AddressPolicy());
    // Without an engine every request fails with the reason; the caller decides what that means.
    return made ? std::move(*made) : std::make_shared<GuardedTransport>(std::move(made.error()));
  }();
  return transport;
}

}  // namespace tessaron
