#pragma once

#include <chrono>
#include <optional>

#include "platform/error/error.h"

namespace tessaron {

// The kinds of the errors a lookup ends with when a limit refused the new discovery it needed:
// too many new discoveries of the site's registrable domain, or for the client, in this minute.
extern const platform::ErrorKind kSiteLimited;
extern const platform::ErrorKind kClientLimited;

// True when `error` is such a refusal: no failure of the site, and nothing to try again now.
bool IsDiscoveryLimit(const platform::Error& error);

// Why a lookup found nothing without discovering: a limit refused the new discovery it needed.
struct DiscoveryLimit {
  enum class Which { kSite, kClient };
  Which which = Which::kSite;
  // Until the limit's minute ends and a discovery may be admitted again; 1 to 60 s.
  std::chrono::seconds retryAfter{60};
};

}  // namespace tessaron
