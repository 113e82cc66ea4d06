#include "tessaron/discovery_observer.h"

#include <utility>

namespace tessaron {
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

}  // namespace tessaron
