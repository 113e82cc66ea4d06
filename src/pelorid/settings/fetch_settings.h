#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>

#include "pelorid/environment/environment.h"
#include "platform/error/error.h"
#include "tessaron/fetch/guard.h"
#include "tessaron/fetch/pinned_hosts.h"

namespace platform::curl {
class TrustAnchors;
}
namespace platform::budget {
class ByteBudget;
}

namespace pelorid {

// The settings of the guarded transport, read from `env` once at start-up; each fails with the
// variable's name in front of the reason.

// ALLOW_PRIVATE_NETWORKS: comma-separated CIDR prefixes exempt from the address guard (unset or
// empty: nothing exempt).
std::expected<tessaron::AddressPolicy, platform::Error> addressPolicyFromEnv(
    const Environment& env);

// TLS_EXTRA_CA_FILE: a PEM file of certificates trusted besides the system's store; null when
// unset. Fails when the file cannot be read or holds no certificate.
std::expected<std::shared_ptr<const platform::curl::TrustAnchors>, platform::Error>
extraTrustFromEnv(const Environment& env);

// DISCOVERY_MEMORY_MB: the bound, in MiB, of the response bodies that all fetches in flight
// hold (default kDiscoveryMemoryMiB). Fails unless the value (fallback rule) is a positive
// integer.
inline constexpr std::int64_t kDiscoveryMemoryMiB = 512;
std::expected<std::int64_t, platform::Error> discoveryMemoryMiBFromEnv(const Environment& env);

// The budget of `mib` MiB that the transport charges every response body to: a transfer or a
// body that finds no room waits for it at most kBodyRoomWait, then fails with "too many image
// bytes in flight (DISCOVERY_MEMORY_MB)".
inline constexpr std::chrono::milliseconds kBodyRoomWait{1000};
std::shared_ptr<platform::budget::ByteBudget> discoveryMemoryBudget(std::int64_t mib);

// PINNED_HOSTS_FOR_TEST: "name:port:address" entries pinning names to loopback addresses, for
// end-to-end tests only; unset in every deployment.
std::expected<tessaron::PinnedHostsForTest, platform::Error> pinnedHostsFromEnv(
    const Environment& env);

}  // namespace pelorid
