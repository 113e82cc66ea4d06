#include "pelorid/settings/settings.h"

#include <limits>
#include <utility>

#include "pelorid/environment/env_rules.h"
#include "pelorid/settings/fetch_settings.h"
#include "pelorid/settings/host_list.h"
#include "platform/cache/size.h"
#include "platform/curl/trust_anchors.h"
#include "platform/strconv/strconv.h"
#include "tessaron/fetch/http_client.h"

namespace pelorid {
namespace {

std::unexpected<SettingsError> badValue(platform::Error error) {
  return std::unexpected(SettingsError{SettingsError::Kind::kBadValue, std::move(error)});
}

std::unexpected<SettingsError> badValue(std::string_view name, const platform::Error& error) {
  return badValue(platform::Error(std::string(name) + ": " + error.message()));
}

// CACHE_SIZE_MB: 32 when empty, 0 when not an integer; the byte bound saturates rather than
// overflowing.
std::int64_t cacheSizeMB(const Environment& env) {
  std::string raw = getenvPlain(env, "CACHE_SIZE_MB");
  if (raw.empty()) return 32;
  auto parsed = platform::strconv::ParseInt(raw);
  return parsed ? *parsed : 0;
}

// LETTERICON_CACHE_SIZE_MB: the bound of the rendered letter icons kept in memory; the default
// when empty, 0 (nothing kept) when not a positive integer.
std::size_t letterIconCacheBytes(const Environment& env, std::size_t fallback) {
  std::string raw = getenvPlain(env, "LETTERICON_CACHE_SIZE_MB");
  if (raw.empty()) return fallback;
  auto parsed = platform::strconv::ParseInt(raw);
  if (!parsed || *parsed <= 0) return 0;
  return static_cast<std::size_t>(platform::cache::BytesFromMiB(*parsed));
}

// A limit of new discoveries per minute (fallback rule): 0 when blank, which switches it off;
// otherwise a non-negative decimal integer.
std::expected<std::int64_t, platform::Error> perMinuteLimit(const Environment& env,
                                                            std::string_view name) {
  return integerFromEnv(env, name, 0, 0, std::numeric_limits<std::int64_t>::max(),
                        "a number of discoveries per minute");
}

CorsOptions corsOptions(const Environment& env) {
  CorsOptions options;
  options.allowedOrigins = stringSliceFromEnv(env, "CORS_ALLOWED_ORIGINS");
  options.allowedMethods = stringSliceFromEnv(env, "CORS_ALLOWED_METHODS");
  options.allowedHeaders = stringSliceFromEnv(env, "CORS_ALLOWED_HEADERS");
  options.allowCredentials = switchFromEnv(env, "CORS_ALLOW_CREDENTIALS");
  options.debug = switchFromEnv(env, "CORS_DEBUG");
  return options;
}

}  // namespace

std::expected<Settings, SettingsError> readSettings(const Environment& env) {
  Settings s;

  // The guard's allow-list and any extra trusted certificates come first.
  auto addressPolicy = addressPolicyFromEnv(env);
  if (!addressPolicy) return badValue(addressPolicy.error());
  s.addressPolicy = *std::move(addressPolicy);
  auto extraTrust = extraTrustFromEnv(env);
  if (!extraTrust) return badValue(extraTrust.error());
  s.extraTrust = *std::move(extraTrust);

  s.letterIconCacheBytes = letterIconCacheBytes(env, s.letterIconCacheBytes);
  s.cacheSizeMB = cacheSizeMB(env);

  auto cacheDuration =
      platform::strconv::ParseDuration(getenvOrFallback(env, "HTTP_MAX_AGE_DURATION", "720h"));
  if (!cacheDuration) return badValue("HTTP_MAX_AGE_DURATION", cacheDuration.error());
  s.cacheDuration = *cacheDuration;
  auto maxIconSize = platform::strconv::ParseInt(getenvOrFallback(env, "MAX_ICON_SIZE", "500"));
  if (!maxIconSize) return badValue("MAX_ICON_SIZE", maxIconSize.error());
  s.maxIconSize = *maxIconSize;

  auto shutdown = shutdownTimeoutFromEnv(env);
  if (!shutdown) return badValue(shutdown.error());
  s.shutdown = *std::move(shutdown);
  auto connectionTimeouts = connectionTimeoutsFromEnv(env);
  if (!connectionTimeouts) return badValue(connectionTimeouts.error());
  s.connectionTimeouts = *connectionTimeouts;

  s.userAgent = getenvOrFallback(env, "HTTP_USER_AGENT", tessaron::kDefaultUserAgent);
  auto pinned = pinnedHostsFromEnv(env);
  if (!pinned) return badValue(pinned.error());
  s.pinnedHosts = *std::move(pinned);
  auto discoveryMemory = discoveryMemoryMiBFromEnv(env);
  if (!discoveryMemory) return badValue(discoveryMemory.error());
  s.discoveryMemoryMiB = *discoveryMemory;
  auto render = renderSettingsFromEnv(env);
  if (!render) return badValue(render.error());
  s.render = *std::move(render);

  auto perSite = perMinuteLimit(env, "SITE_DISCOVERIES_PER_MINUTE");
  if (!perSite) return badValue(perSite.error());
  s.discoveriesPerSite = *perSite;
  auto perClient = perMinuteLimit(env, "CLIENT_DISCOVERIES_PER_MINUTE");
  if (!perClient) return badValue(perClient.error());
  s.discoveriesPerClient = *perClient;
  auto trustedProxies = platform::net::ParsePrefixList(getenvPlain(env, "TRUSTED_PROXIES"));
  if (!trustedProxies) {
    return badValue(platform::Error::Wrap("TRUSTED_PROXIES", std::move(trustedProxies.error())));
  }
  s.trustedProxies = *std::move(trustedProxies);

  s.demoSites = normalizedHostListFromEnv(env, "DEMO_SITES");
  s.hostOnlyDomains = splitFromEnv(env, "HOST_ONLY_DOMAINS");
  s.manifestIcons = switchFromEnv(env, "MANIFEST_ICONS");
  if (std::string url = getenvOrFallback(env, "REDIS_URL", ""); !url.empty()) {
    // The parser's error never repeats the URL, which may hold a password.
    auto endpoint = platform::redis::ParseURL(url);
    if (!endpoint) return badValue("REDIS_URL", endpoint.error());
    s.redis = *std::move(endpoint);
  }

  s.metricsPath = getenvOrFallback(env, "METRICS_PATH", "/metrics");
  if (*s.metricsPath == "disable") {
    s.metricsPath.reset();
  } else if (s.metricsPath->empty() || s.metricsPath->front() != '/') {
    return std::unexpected(SettingsError{SettingsError::Kind::kBadMetricsPath,
                                         platform::Error("METRICS_PATH must start with a slash")});
  }
  s.browsePages = !switchFromEnv(env, "DISABLE_BROWSE_PAGES");
  if (switchFromEnv(env, "CORS_ENABLED")) s.cors = corsOptions(env);

  if (std::string port = getenvPlain(env, "PORT"); !port.empty()) s.port = std::move(port);
  // Unset, the service listens on IPv4's wildcard; set but empty, on every local address,
  // IPv6 included (the listener's wildcard is then dual-stack).
  if (std::optional<std::string> address = env.Lookup("ADDRESS")) s.address = *std::move(address);
  s.perRequest = PerRequestSettings::ReadOnce(env);
  return s;
}

}  // namespace pelorid
