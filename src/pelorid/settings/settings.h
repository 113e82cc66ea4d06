#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelorid/environment/environment.h"
#include "pelorid/environment/per_request.h"
#include "pelorid/middleware/cors_options.h"
#include "pelorid/server/server.h"
#include "pelorid/settings/render_settings.h"
#include "pelorid/settings/serve_settings.h"
#include "platform/error/error.h"
#include "platform/http/server.h"
#include "platform/net/ip.h"
#include "platform/redis/url.h"
#include "tessaron/fetch/guard.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/pinned_hosts.h"

namespace platform::curl {
class TrustAnchors;
}

namespace pelorid {

// Every setting of the service, read once at start-up by readSettings and handed, as values, to
// the components that act on them. The defaults below are those of an empty environment.
struct Settings {
  // Listening and serving.
  std::string port = "8080";        // PORT (plain rule; empty: the default)
  std::string address = "0.0.0.0";  // ADDRESS (plain rule; set but empty: every address)
  ShutdownTimeout shutdown{std::chrono::seconds(10), "10s"};  // SHUTDOWN_TIMEOUT
  platform::http::Timeouts connectionTimeouts;                // TEST_CONNECTION_TIMEOUTS

  // Answers and routes.
  std::chrono::nanoseconds cacheDuration = std::chrono::hours(720);  // HTTP_MAX_AGE_DURATION
  std::int64_t maxIconSize = 500;                                    // MAX_ICON_SIZE
  std::vector<std::string> demoSites;                                // DEMO_SITES (host list)
  std::vector<std::string> hostOnlyDomains{""};                      // HOST_ONLY_DOMAINS (split)
  bool browsePages = true;                                           // DISABLE_BROWSE_PAGES off
  std::optional<std::string> metricsPath = "/metrics";       // METRICS_PATH; none for "disable"
  std::optional<CorsOptions> cors;                           // CORS_ENABLED on, with CORS_*
  std::size_t letterIconCacheBytes = kLetterIconCacheBytes;  // LETTERICON_CACHE_SIZE_MB
  RenderSettings render;  // RENDER_CACHE_SIZE_MB, RENDER_HELPERS, RENDER_HELPER_PATH

  // The core.
  std::int64_t cacheSizeMB = 32;                       // CACHE_SIZE_MB
  std::string userAgent{tessaron::kDefaultUserAgent};  // HTTP_USER_AGENT
  bool manifestIcons = false;                          // MANIFEST_ICONS
  std::optional<platform::redis::Endpoint> redis;      // REDIS_URL; none when unset
  std::int64_t discoveriesPerSite = 0;                 // SITE_DISCOVERIES_PER_MINUTE; 0: no limit
  std::int64_t discoveriesPerClient = 0;               // CLIENT_DISCOVERIES_PER_MINUTE; 0: no limit
  std::vector<platform::net::Prefix> trustedProxies;   // TRUSTED_PROXIES

  // The guarded transport.
  tessaron::AddressPolicy addressPolicy;                           // ALLOW_PRIVATE_NETWORKS
  std::shared_ptr<const platform::curl::TrustAnchors> extraTrust;  // TLS_EXTRA_CA_FILE
  tessaron::PinnedHostsForTest pinnedHosts;                        // PINNED_HOSTS_FOR_TEST
  std::int64_t discoveryMemoryMiB = 512;                           // DISCOVERY_MEMORY_MB

  // SERVER_MODE, DISABLE_LETTER_FALLBACK and SERVE_ASSETS_FROM_DISK, asked for at each use, as
  // the environment the settings were read from gave them.
  PerRequestSettings perRequest;
};

// Why start-up cannot go on with the environment it was given.
struct SettingsError {
  enum class Kind {
    kBadValue,        // a value that does not parse, or a file that cannot be read
    kBadMetricsPath,  // METRICS_PATH neither "disable" nor beginning with "/"
  };
  Kind kind = Kind::kBadValue;
  // Names the variable: "HTTP_MAX_AGE_DURATION: ...", "METRICS_PATH must start with a slash".
  platform::Error error;
};

// Reads every setting from `env`, in a fixed order, the ones the handlers ask for at each request
// included (PerRequestSettings::ReadOnce: nothing changes the environment the service runs in);
// the first that fails is the error. Reads the file that TLS_EXTRA_CA_FILE names. Safe to call
// from any thread.
std::expected<Settings, SettingsError> readSettings(const Environment& env);

}  // namespace pelorid
