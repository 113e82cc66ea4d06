#include "tessaron/options.h"

#include <utility>

namespace tessaron {
namespace {

// An option that runs one change of the settings.
class settingsOption final : public Option {
 public:
  explicit settingsOption(std::function<void(Settings&)> change) : change_(std::move(change)) {}
  void applyOption(Settings& s) const override { change_(s); }

 private:
  std::function<void(Settings&)> change_;
};

std::shared_ptr<const Option> option(std::function<void(Settings&)> change) {
  return std::make_shared<const settingsOption>(std::move(change));
}

class cacheOption final : public Option {
 public:
  explicit cacheOption(std::int64_t size) : size_(size) {}
  void applyOption(Settings& s) const override { s.cacheSizeMiB = size_; }

 private:
  std::int64_t size_;
};

}  // namespace

std::shared_ptr<const Option> WithHTTPClient(std::shared_ptr<HTTPClient> client) {
  // The captured pointer is copied out, not moved, so one option can be applied to several
  // Settings, which then share the client.
  return option([client = std::move(client)](Settings& s) { s.httpClient = client; });
}

std::shared_ptr<const Option> WithCache(std::int64_t size) {
  return std::make_shared<const cacheOption>(size);
}

std::shared_ptr<const Option> WithSharedCache(std::shared_ptr<const SharedCache> cache) {
  return option([cache = std::move(cache)](Settings& s) { s.sharedCache = cache; });
}

std::shared_ptr<const Option> WithManifestIcons() {
  return option([](Settings& s) { s.manifestIcons = true; });
}

std::shared_ptr<const Option> WithDiscoveryExecutor(boost::asio::any_io_executor executor) {
  return option([executor = std::move(executor)](Settings& s) { s.discoveryExecutor = executor; });
}

std::shared_ptr<const Option> WithDiscoveryForTest(Discovery discovery) {
  // Each Settings gets its own copy of the callable, including whatever state it captured by
  // value.
  return option([discovery = std::move(discovery)](Settings& s) { s.discovery = discovery; });
}

std::shared_ptr<const Option> WithLoggerForTest(std::shared_ptr<Logger> logger) {
  return option([logger = std::move(logger)](Settings& s) { s.logger = logger; });
}

std::shared_ptr<const Option> WithClockForTest(
    std::function<std::chrono::system_clock::time_point()> now) {
  // An empty `now` leaves the field empty, just as if no clock option had been applied.
  return option([now = std::move(now)](Settings& s) { s.now = now; });
}

}  // namespace tessaron
