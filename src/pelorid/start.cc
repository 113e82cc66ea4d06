#include "pelorid/start.h"

#include <algorithm>
#include <boost/asio/thread_pool.hpp>
#include <csignal>
#include <cstdio>
#include <expected>
#include <limits>
#include <optional>

#include "ico/ico.h"
#include "lettericon/render.h"
#include "pelorid/allocator.h"
#include "pelorid/middleware/pipeline.h"
#include "pelorid/middleware/prometheus.h"
#include "pelorid/operator_metrics.h"
#include "pelorid/render_cache/render_cache.h"
#include "pelorid/routes/routes.h"
#include "pelorid/server/server.h"
#include "pelorid/server/service_log.h"
#include "pelorid/settings/fetch_settings.h"
#include "pelorid/shared_cache.h"
#include "platform/cache/size.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/net/cores.h"
#include "platform/net/rlimit.h"
#include "platform/url/public_suffix.h"
#include "render/pool/render_pool.h"
#include "tessaron/discovery_limits.h"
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

}  // namespace

ServeEnd settingsRefused(const SettingsError& error) {
  if (error.kind == SettingsError::Kind::kBadMetricsPath) {
    serviceLog().Print(error.error.message());
    return ServeEnd::kFailed;
  }
  return badSetting(error.error.message());
}

ServeEnd startServer(const Settings& settings) {
  // Many parallel fetches and idle keep-alive clients each hold a descriptor; the soft limit
  // is often far below what the system allows.
  (void)platform::net::RaiseOpenFileLimit();
  // Registered before anything can be measured, so the exposition always describes it.
  requestDurationHistogram();
  lettericon::Init();
  platform::url::LoadPublicSuffixList();
  auto letterIcons = std::make_shared<RenderCache>(settings.letterIconCacheBytes);
  ico::Register();

  // Discoveries and colour finding run on threads of their own, so that a burst of them cannot
  // queue ahead of the quick answers (cached icons, letter icons, "/up") on the server's
  // threads.
  const int threads = platform::net::UsableCores();
  static boost::asio::thread_pool discoveryThreads(threads);

  // The bodies of every fetch are charged to one budget. What they free is kept by the
  // allocator for reuse unless it is handed back: after every so many bytes of bodies given back,
  // the discovery threads return it. The room of the transfers themselves does not count: the
  // next transfers reuse that memory, and returning it would only fault it in again.
  auto bodyBudget = discoveryMemoryBudget(settings.discoveryMemoryMiB);
  bodyBudget->OnGivenBack(kReturnFreedMemoryEvery,
                          freedMemoryReturner(discoveryThreads.get_executor()));

  // The one transport every fetch leaves through. End-to-end tests reach fixture sites under
  // names of their own: the same guard and address policy, with those names resolved to the
  // pinned loopback addresses.
  const tessaron::PinnedHostsForTest& pinned = settings.pinnedHosts;
  auto transport = tessaron::NewGuardedTransport(settings.addressPolicy, pinned.TransferEntries(),
                                                 settings.extraTrust, std::move(bodyBudget));
  if (!transport) return badSetting(transport.error().message());
  tessaron::HostResolver resolver = tessaron::SystemResolver();
  if (!pinned.empty()) resolver = pinned.Resolver(std::move(resolver));
  auto client = tessaron::NewHTTPClient(
      std::make_shared<const tessaron::httpTransport>(*std::move(transport), settings.userAgent),
      tessaron::kClientTimeout, std::move(resolver));

  // Registered before the first fetch, so the exposition has every series from the start.
  auto observers = registerOperatorMetrics(*letterIcons);
  if (!observers) return badSetting("metrics: " + observers.error().message());
  client->SetFetchObserver(observers->fetches);

  auto srv = std::make_shared<server>();
  srv->cacheDuration = settings.cacheDuration;
  srv->maxIconSize = settings.maxIconSize;
  srv->demoSites = settings.demoSites;
  srv->hostOnlyDomains = settings.hostOnlyDomains;
  srv->trustedProxies = settings.trustedProxies;
  tessaron::Options options{tessaron::WithCache(settings.cacheSizeMB),
                            tessaron::WithHTTPClient(client),
                            tessaron::WithDiscoveryExecutor(discoveryThreads.get_executor())};
  if (settings.manifestIcons) options.push_back(tessaron::WithManifestIcons());
  std::optional<SharedRedis> redis;
  if (settings.redis) {
    auto connected = connectSharedRedis(*settings.redis);
    if (!connected) return badSetting("REDIS_URL: " + connected.error().message());
    redis = *std::move(connected);
    options.push_back(sharedCacheOption(*redis));
  }
  if (settings.discoveriesPerSite > 0 || settings.discoveriesPerClient > 0) {
    // Counted by the fleet through the same Redis as the results, when there is one.
    tessaron::DiscoveryLimitsOptions limits;
    limits.perSite = settings.discoveriesPerSite;
    limits.perClient = settings.discoveriesPerClient;
    if (redis) limits.onSharedFailure = redis->onFailure;
    limits.onRefused = observers->refusals;
    options.push_back(
        tessaron::WithDiscoveryLimits(std::make_shared<const tessaron::DiscoveryLimits>(
            std::move(limits), redis ? redis->client : nullptr)));
  }
  options.push_back(tessaron::WithDiscoveryObserver(observers->discoveries));
  srv->tessaron = tessaron::New(options);
  if (auto ok = registerResultCacheMetrics(srv->tessaron); !ok) {
    return badSetting("metrics: " + ok.error().message());
  }
  srv->workExecutor = discoveryThreads.get_executor();
  // The helpers that render ready-made icons. A service that cannot start them answers what it
  // was set up to answer only in part, so start-up ends here, as for any other bad setting.
  auto renders = render::RenderPool::Start(
      {.helper = settings.render.helperPath, .helpers = settings.render.helpers});
  if (!renders) {
    return badSetting("RENDER_HELPER_PATH: cannot start the render helper " +
                      settings.render.helperPath.string() + ": " + renders.error().message());
  }
  srv->renders = std::shared_ptr<render::RenderPool>(*std::move(renders));
  srv->readyIcons =
      std::make_shared<ReadyIconCache>(platform::cache::BytesFromMiB(settings.render.cacheMiB));
  if (auto ok = registerRenderMetrics(srv->renders, srv->readyIcons); !ok) {
    return badSetting("metrics: " + ok.error().message());
  }
  srv->letterIcons = std::move(letterIcons);
  srv->perRequest = settings.perRequest;

  // The router lives as long as the process: handlers keep references to it.
  static platform::http::Router router;
  if (auto ok = registerRoutes(router, srv, routeTable(settings.browsePages, settings.metricsPath));
      !ok) {
    return badSetting(ok.error().message());
  }

  serviceLog().Print("Starting server on " + settings.address + ":" + settings.port + "...");

  platform::http::Handler pipeline = httpHandler(serviceLog(), settings.cors, router.AsHandler());

  platform::http::ServeOptions serving;
  serving.threads = threads;
  serving.timeouts = settings.connectionTimeouts;
  serving.shutdownTimeout = settings.shutdown.bound;
  const std::string shutdownText = settings.shutdown.text;
  serving.onStop = [shutdownText](int signal, int inFlight) {
    serviceLog().Print(std::string("Received ") + signalName(signal) +
                       ": no new connections; waiting up to " + shutdownText + " for " +
                       plural(inFlight, "request") + " in flight");
  };
  // Names the port actually bound, which differs from PORT when that is "0".
  serving.onListening = [address = settings.address](unsigned short bound) {
    serviceLog().Print("Listening on " + address + ":" + std::to_string(bound));
  };
  auto stopped =
      platform::http::ListenAndServe(settings.address, settings.port, std::move(pipeline), serving);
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
