#include "pelorid/settings/fetch_settings.h"

#include <utility>

#include "pelorid/environment/env_rules.h"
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

std::expected<tessaron::PinnedHostsForTest, platform::Error> pinnedHostsFromEnv(
    const Environment& env) {
  auto pinned = tessaron::PinnedHostsForTest::Parse(getenvPlain(env, "PINNED_HOSTS_FOR_TEST"));
  if (!pinned) {
    return std::unexpected(platform::Error("PINNED_HOSTS_FOR_TEST: " + pinned.error().message()));
  }
  return pinned;
}

}  // namespace pelorid
