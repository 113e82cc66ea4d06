#include "pelorid/start.h"

#include <algorithm>
#include <boost/asio/thread_pool.hpp>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "ico/ico.h"
#include "lettericon/render.h"
#include "pelorid/env.h"
#include "pelorid/handlers/lettericon_handler.h"
#include "pelorid/middleware/cors.h"
#include "pelorid/middleware/pipeline.h"
#include "pelorid/middleware/prometheus.h"
#include "pelorid/routes.h"
#include "pelorid/service_log.h"
#include "pelorid/shared_cache.h"
#include "platform/cache/size.h"
#include "platform/curl/rlimit.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/metrics/handler.h"
#include "platform/strconv/strconv.h"
#include "tessaron/fetch/http_client.h"
#include "tessaron/fetch/transport.h"

namespace pelorid {
namespace {

[[noreturn]] void abortStartup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(2);
}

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

void startServer(const std::string& port, const std::string& address) {
  // Many parallel fetches and idle keep-alive clients each hold a descriptor; the soft limit
  // is often far below what the system allows.
  (void)platform::curl::RaiseOpenFileLimit();
  // The guard's tables and its allow-list setting are read before anything can fetch.
  tessaron::guardedTransport();
  // Registered before anything can be measured, so the exposition always describes it.
  requestDurationHistogram();
  lettericon::Init();
  letterIconCache().SetMaxBytes(letterIconCacheBytes());
  ico::Register();

  std::int64_t cacheSize = cacheSizeMB();

  auto cacheDuration =
      platform::strconv::ParseDuration(getenvOrFallback("HTTP_MAX_AGE_DURATION", "720h"));
  if (!cacheDuration) abortStartup("HTTP_MAX_AGE_DURATION: " + cacheDuration.error().message());

  auto maxIconSize = platform::strconv::ParseInt(getenvOrFallback("MAX_ICON_SIZE", "500"));
  if (!maxIconSize) abortStartup("MAX_ICON_SIZE: " + maxIconSize.error().message());

  auto client = tessaron::NewDefaultHTTPClient();
  client->SetTransport(tessaron::NewDefaultHTTPTransport(
      getenvOrFallback("HTTP_USER_AGENT", tessaron::kDefaultUserAgent)));

  auto srv = std::make_shared<server>();
  srv->cacheDuration = *cacheDuration;
  srv->maxIconSize = *maxIconSize;
  srv->demoSites = normalizedHostListFromEnv("DEMO_SITES");
  srv->hostOnlyDomains = splitFromEnv("HOST_ONLY_DOMAINS");
  // Discoveries and colour finding run on threads of their own, so that a burst of them cannot
  // queue ahead of the quick answers (cached icons, letter icons, "/up") on the server's
  // threads.
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  static boost::asio::thread_pool discoveryThreads(threads);
  tessaron::Options options{tessaron::WithCache(cacheSize), tessaron::WithHTTPClient(client),
                            tessaron::WithDiscoveryExecutor(discoveryThreads.get_executor())};
  if (std::string redisURL = getenvOrFallback("REDIS_URL", ""); !redisURL.empty()) {
    auto shared = sharedCacheOption(redisURL);
    if (!shared) abortStartup("REDIS_URL: " + shared.error().message());
    options.push_back(*shared);
  }
  srv->tessaron = tessaron::New(options);
  srv->workExecutor = discoveryThreads.get_executor();

  // The router lives as long as the process: handlers keep references to it.
  static platform::http::Router router;
  bool browsePages = !switchFromEnv("DISABLE_BROWSE_PAGES");
  if (auto ok = registerRoutes(router, srv, browsePages); !ok) abortStartup(ok.error().message());

  std::string metricsPath = getenvOrFallback("METRICS_PATH", "/metrics");
  if (metricsPath != "disable") {
    if (metricsPath.empty() || metricsPath[0] != '/') {
      serviceLog().Print("METRICS_PATH must start with a slash");
      std::exit(1);
    }
    if (auto ok = router.Handle(metricsPath, platform::metrics::ExpositionHandler()); !ok) {
      abortStartup(ok.error().message());
    }
  }

  serviceLog().Print("Starting server on " + address + ":" + port + "...");

  std::optional<CorsOptions> cors;
  if (switchFromEnv("CORS_ENABLED")) cors = corsOptionsFromEnv();
  platform::http::Handler pipeline = httpHandler(serviceLog(), cors, router.AsHandler());

  platform::Error failure =
      platform::http::ListenAndServe(address, port, std::move(pipeline), threads);
  serviceLog().Printf("cannot start server: %s\n", failure.message().c_str());
  std::exit(1);
}

}  // namespace pelorid
