#include "tessaron/site_discovery.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <utility>

#include "tessaron/discovery_observer.h"
#include "tessaron/fetch/fetcher.h"
#include "tessaron/pipeline/discovery.h"

namespace tessaron {
namespace {

// What every discovery of one Tessaron is run with.
struct DiscoveryParts {
  std::shared_ptr<const Fetcher> fetcher;
  bool discardImageBytes = false;
  bool manifestIcons = false;
  Discovery standIn;  // replaces the pipeline when set
  std::shared_ptr<const DiscoveryObserver> observer;
  std::optional<boost::asio::any_io_executor> executor;
};

// Tells the observer that a discovery started and, when its frame goes (finished or
// abandoned), that it ended.
class observedRun {
 public:
  explicit observedRun(std::shared_ptr<const DiscoveryObserver> observer)
      : observer_(std::move(observer)), start_(std::chrono::steady_clock::now()) {
    if (observer_ && observer_->onStart) observer_->onStart();
  }
  ~observedRun() {
    if (observer_ && observer_->onFinish) {
      observer_->onFinish(std::chrono::steady_clock::now() - start_);
    }
  }
  observedRun(const observedRun&) = delete;
  observedRun& operator=(const observedRun&) = delete;

 private:
  std::shared_ptr<const DiscoveryObserver> observer_;
  std::chrono::steady_clock::time_point start_;
};

// The discovery itself, on whichever thread runs it. Awaitables are made before they are
// awaited: g++ 12 may destroy argument temporaries of a co_await expression twice.
boost::asio::awaitable<FetchResult> discoverHere(std::shared_ptr<const DiscoveryParts> parts,
                                                 SiteURL site) {
  observedRun observed(parts->observer);
  if (parts->standIn) {
    auto found = parts->standIn(std::move(site));
    co_return co_await std::move(found);
  }
  if (!site.URL()) co_return std::unexpected(site.URL().error());
  auto found =
      fetchIcons(parts->fetcher, *site.URL(), parts->discardImageBytes, parts->manifestIcons);
  co_return co_await std::move(found);
}

boost::asio::awaitable<FetchResult> discover(std::shared_ptr<const DiscoveryParts> parts,
                                             SiteURL site) {
  if (!parts->executor) {
    auto here = discoverHere(std::move(parts), std::move(site));
    co_return co_await std::move(here);
  }
  // On the discovery threads, so that a burst of discoveries cannot hold up quick answers on
  // the caller's; the caller resumes on its own executor with the result.
  const boost::asio::any_io_executor executor = *parts->executor;
  auto there = boost::asio::co_spawn(executor, discoverHere(std::move(parts), std::move(site)),
                                     boost::asio::use_awaitable);
  co_return co_await std::move(there);
}

}  // namespace

Discovery siteDiscovery(std::shared_ptr<const Fetcher> fetcher, const Settings& settings) {
  auto parts = std::make_shared<const DiscoveryParts>(
      DiscoveryParts{std::move(fetcher), settings.discardImageBytes, settings.manifestIcons,
                     settings.discovery, settings.discoveryObserver, settings.discoveryExecutor});
  return [parts](SiteURL site) { return discover(parts, std::move(site)); };
}

}  // namespace tessaron
