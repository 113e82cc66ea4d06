#include "tessaron/discovery_observer.h"

#include <utility>

namespace tessaron {
namespace {

// Ends the observation when the run's frame goes, whether it finished or was abandoned.
class observedRun {
 public:
  explicit observedRun(std::shared_ptr<const DiscoveryObserver> observer)
      : observer_(std::move(observer)), start_(std::chrono::steady_clock::now()) {
    if (observer_->onStart) observer_->onStart();
  }
  ~observedRun() {
    if (observer_->onFinish) observer_->onFinish(std::chrono::steady_clock::now() - start_);
  }
  observedRun(const observedRun&) = delete;
  observedRun& operator=(const observedRun&) = delete;

 private:
  std::shared_ptr<const DiscoveryObserver> observer_;
  std::chrono::steady_clock::time_point start_;
};

boost::asio::awaitable<FetchResult> runObserved(Discovery discovery,
                                                std::shared_ptr<const DiscoveryObserver> observer,
                                                SiteURL site) {
  observedRun run(std::move(observer));
  // The awaitable is made before it is awaited: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto found = discovery(std::move(site));
  co_return co_await std::move(found);
}

}  // namespace

namespace {

class discoveryObserverOption final : public Option {
 public:
  explicit discoveryObserverOption(DiscoveryObserver o)
      : observer(std::make_shared<const DiscoveryObserver>(std::move(o))) {}
  void applyOption(Settings& s) const override { s.discoveryObserver = observer; }

  std::shared_ptr<const DiscoveryObserver> observer;
};

}  // namespace

std::shared_ptr<const Option> WithDiscoveryObserver(DiscoveryObserver observer) {
  return std::make_shared<const discoveryObserverOption>(std::move(observer));
}

Discovery observedDiscovery(Discovery discovery,
                            std::shared_ptr<const DiscoveryObserver> observer) {
  return [discovery = std::move(discovery), observer = std::move(observer)](SiteURL site) {
    return runObserved(discovery, observer, std::move(site));
  };
}

}  // namespace tessaron
