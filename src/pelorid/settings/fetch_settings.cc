#include "pelorid/settings/fetch_settings.h"

#include <limits>
#include <utility>

#include "pelorid/environment/env_rules.h"
#include "platform/budget/byte_budget.h"
#include "platform/cache/size.h"
#include "platform/curl/trust_anchors.h"

namespace pelorid {

std::expected<tessaron::AddressPolicy, platform::Error> addressPolicyFromEnv(
    const Environment& env) {
  auto policy = tessaron::AddressPolicy::Parse(getenvPlain(env, "ALLOW_PRIVATE_NETWORKS"));
  if (!policy) {
    return std::unexpected(platform::Error::Wrap("ALLOW_PRIVATE_NETWORKS", policy.error()));
  }
  return policy;
}

std::expected<std::shared_ptr<const platform::curl::TrustAnchors>, platform::Error>
extraTrustFromEnv(const Environment& env) {
  const std::string path = getenvPlain(env, "TLS_EXTRA_CA_FILE");
  if (path.empty()) return nullptr;
  auto anchors = platform::curl::TrustAnchors::FromPEMFile(path);
  if (!anchors) return std::unexpected(platform::Error::Wrap("TLS_EXTRA_CA_FILE", anchors.error()));
  return std::move(*anchors);
}

std::expected<std::int64_t, platform::Error> discoveryMemoryMiBFromEnv(const Environment& env) {
  return integerFromEnv(env, "DISCOVERY_MEMORY_MB", kDiscoveryMemoryMiB, 1,
                        std::numeric_limits<std::int64_t>::max(), "a positive number of MiB");
}

std::shared_ptr<platform::budget::ByteBudget> discoveryMemoryBudget(std::int64_t mib) {
  return std::make_shared<platform::budget::ByteBudget>(
      static_cast<std::size_t>(platform::cache::BytesFromMiB(mib)), kBodyRoomWait,
      "too many image bytes in flight (DISCOVERY_MEMORY_MB)");
}

std::expected<tessaron::PinnedHostsForTest, platform::Error> pinnedHostsFromEnv(
    const Environment& env) {
  auto pinned = tessaron::PinnedHostsForTest::Parse(getenvPlain(env, "PINNED_HOSTS_FOR_TEST"));
  if (!pinned) {
    return std::unexpected(platform::Error("PINNED_HOSTS_FOR_TEST: " + pinned.error().message()));
  }
  return pinned;
}

}  // namespace pelorid
