#include "pelorid/start.h"

#include <algorithm>
#include <boost/asio/thread_pool.hpp>
#include <csignal>
#include <cstdio>
#include <expected>
#include <limits>

#include "ico/ico.h"
#include "lettericon/render.h"
#include "pelorid/environment/env_rules.h"
#include "pelorid/middleware/cors.h"
#include "pelorid/middleware/pipeline.h"
#include "pelorid/middleware/prometheus.h"
#include "pelorid/operator_metrics.h"
#include "pelorid/render_cache/render_cache.h"
#include "pelorid/routes/routes.h"
#include "pelorid/server/server.h"
#include "pelorid/server/service_log.h"
#include "pelorid/settings/fetch_settings.h"
#include "pelorid/settings/host_list.h"
#include "pelorid/settings/serve_settings.h"
#include "pelorid/shared_cache.h"
#include "platform/cache/size.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/net/cores.h"
#include "platform/net/rlimit.h"
#include "platform/strconv/strconv.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/transport.h"

namespace pelorid {
namespace {

ServeEnd badSetting(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return ServeEnd::kBadSetting;
}

std::string plural(int n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

const char* signalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// CACHE_SIZE_MB: 32 when empty, 0 when not an integer; the byte bound saturates rather than
// overflowing.
std::int64_t cacheSizeMB() {
  std::string raw = getenvPlain("CACHE_SIZE_MB");
  if (raw.empty()) return 32;
  auto parsed = platform::strconv::ParseInt(raw);
  return parsed ? *parsed : 0;
}

// LETTERICON_CACHE_SIZE_MB: the bound of the rendered letter icons kept in memory; 8 when
// empty, 0 (nothing kept) when not a non-negative integer.
std::size_t letterIconCacheBytes() {
  std::string raw = getenvPlain("LETTERICON_CACHE_SIZE_MB");
  if (raw.empty()) return kLetterIconCacheBytes;
  auto parsed = platform::strconv::ParseInt(raw);
  if (!parsed || *parsed <= 0) return 0;
  return static_cast<std::size_t>(platform::cache::BytesFromMiB(*parsed));
}

CorsOptions corsOptionsFromEnv() {
  CorsOptions options;
  options.allowedOrigins = stringSliceFromEnv("CORS_ALLOWED_ORIGINS");
  options.allowedMethods = stringSliceFromEnv("CORS_ALLOWED_METHODS");
  options.allowedHeaders = stringSliceFromEnv("CORS_ALLOWED_HEADERS");
  options.allowCredentials = switchFromEnv("CORS_ALLOW_CREDENTIALS");
  options.debug = switchFromEnv("CORS_DEBUG");
  return options;
}

}  // namespace

ServeEnd startServer(const std::string& port, const std::string& address) {
  // Many parallel fetches and idle keep-alive clients each hold a descriptor; the soft limit
  // is often far below what the system allows.
  (void)platform::net::RaiseOpenFileLimit();
  // The guard's allow-list and any extra trusted certificates are read before anything else.
  auto addressPolicy = addressPolicyFromEnv();
  if (!addressPolicy) return badSetting(addressPolicy.error().message());
  auto extraTrust = extraTrustFromEnv();
  if (!extraTrust) return badSetting(extraTrust.error().message());
  // Registered before anything can be measured, so the exposition always describes it.
  requestDurationHistogram();
  lettericon::Init();
  auto letterIcons = std::make_shared<RenderCache>(letterIconCacheBytes());
  ico::Register();

  std::int64_t cacheSize = cacheSizeMB();

  auto cacheDuration =
      platform::strconv::ParseDuration(getenvOrFallback("HTTP_MAX_AGE_DURATION", "720h"));
  if (!cacheDuration)
    return badSetting("HTTP_MAX_AGE_DURATION: " + cacheDuration.error().message());

  auto maxIconSize = platform::strconv::ParseInt(getenvOrFallback("MAX_ICON_SIZE", "500"));
  if (!maxIconSize) return badSetting("MAX_ICON_SIZE: " + maxIconSize.error().message());

  auto shutdownTimeout = shutdownTimeoutFromEnv();
  if (!shutdownTimeout) return badSetting(shutdownTimeout.error().message());
  auto connectionTimeouts = connectionTimeoutsFromEnv();
  if (!connectionTimeouts) return badSetting(connectionTimeouts.error().message());

  const std::string userAgent = getenvOrFallback("HTTP_USER_AGENT", tessaron::kDefaultUserAgent);
  auto pinned = pinnedHostsFromEnv();
  if (!pinned) return badSetting(pinned.error().message());
  // The one transport every fetch leaves through. End-to-end tests reach fixture sites under
  // names of their own: the same guard and address policy, with those names resolved to the
  // pinned loopback addresses.
  auto transport = tessaron::newSafeTransport(*std::move(addressPolicy), pinned->TransferEntries(),
                                              *std::move(extraTrust));
  if (!transport) return badSetting(transport.error().message());
  tessaron::HostResolver resolver = tessaron::SystemResolver();
  if (!pinned->empty()) resolver = pinned->Resolver(std::move(resolver));
  auto client = tessaron::NewHTTPClient(
      std::make_shared<const tessaron::httpTransport>(*std::move(transport), userAgent),
      tessaron::kClientTimeout, std::move(resolver));

  // Registered before the first fetch, so the exposition has every series from the start.
  auto observers = registerOperatorMetrics(*letterIcons);
  if (!observers) return badSetting("metrics: " + observers.error().message());
  client->SetFetchObserver(observers->fetches);

  auto srv = std::make_shared<server>();
  srv->cacheDuration = *cacheDuration;
  srv->maxIconSize = *maxIconSize;
  srv->demoSites = normalizedHostListFromEnv("DEMO_SITES");
  srv->hostOnlyDomains = splitFromEnv("HOST_ONLY_DOMAINS");
  // Discoveries and colour finding run on threads of their own, so that a burst of them cannot
  // queue ahead of the quick answers (cached icons, letter icons, "/up") on the server's
  // threads.
  const int threads = platform::net::UsableCores();
  static boost::asio::thread_pool discoveryThreads(threads);
  tessaron::Options options{tessaron::WithCache(cacheSize), tessaron::WithHTTPClient(client),
                            tessaron::WithDiscoveryExecutor(discoveryThreads.get_executor())};
  if (switchFromEnv("MANIFEST_ICONS")) options.push_back(tessaron::WithManifestIcons());
  if (std::string redisURL = getenvOrFallback("REDIS_URL", ""); !redisURL.empty()) {
    auto shared = sharedCacheOption(redisURL);
    if (!shared) return badSetting("REDIS_URL: " + shared.error().message());
    options.push_back(*shared);
  }
  options.push_back(tessaron::WithDiscoveryObserver(observers->discoveries));
  srv->tessaron = tessaron::New(options);
  if (auto ok = registerResultCacheMetrics(srv->tessaron); !ok) {
    return badSetting("metrics: " + ok.error().message());
  }
  srv->workExecutor = discoveryThreads.get_executor();
  srv->letterIcons = std::move(letterIcons);

  std::optional<std::string> metricsPath = getenvOrFallback("METRICS_PATH", "/metrics");
  if (*metricsPath == "disable") {
    metricsPath.reset();
  } else if (metricsPath->empty() || metricsPath->front() != '/') {
    serviceLog().Print("METRICS_PATH must start with a slash");
    return ServeEnd::kFailed;
  }
  // The router lives as long as the process: handlers keep references to it.
  static platform::http::Router router;
  const bool browsePages = !switchFromEnv("DISABLE_BROWSE_PAGES");
  if (auto ok = registerRoutes(router, srv, routeTable(browsePages, metricsPath)); !ok) {
    return badSetting(ok.error().message());
  }

  serviceLog().Print("Starting server on " + address + ":" + port + "...");

  std::optional<CorsOptions> cors;
  if (switchFromEnv("CORS_ENABLED")) cors = corsOptionsFromEnv();
  platform::http::Handler pipeline = httpHandler(serviceLog(), cors, router.AsHandler());

  platform::http::ServeOptions serving;
  serving.threads = threads;
  serving.timeouts = *connectionTimeouts;
  serving.shutdownTimeout = shutdownTimeout->bound;
  const std::string shutdownText = shutdownTimeout->text;
  serving.onStop = [shutdownText](int signal, int inFlight) {
    serviceLog().Print(std::string("Received ") + signalName(signal) +
                       ": no new connections; waiting up to " + shutdownText + " for " +
                       plural(inFlight, "request") + " in flight");
  };
  // Names the port actually bound, which differs from PORT when that is "0".
  serving.onListening = [address](unsigned short bound) {
    serviceLog().Print("Listening on " + address + ":" + std::to_string(bound));
  };
  auto stopped = platform::http::ListenAndServe(address, port, std::move(pipeline), serving);
  if (!stopped) {
    serviceLog().Printf("cannot start server: %s\n", stopped.error().message().c_str());
    return ServeEnd::kFailed;
  }
  if (stopped->cut > 0) {
    serviceLog().Print("Shutdown cut " + plural(stopped->cut, "request") + " still running after " +
                       shutdownText);
    return ServeEnd::kStoppedCutting;
  }
  serviceLog().Print("Shutdown complete");
  return ServeEnd::kStopped;
}

}  // namespace pelorid
