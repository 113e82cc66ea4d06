#include "tessaron/options.h"

#include <utility>

#include "tessaron/tessaron.h"

namespace tessaron {

class httpClientOption final : public Option {
 public:
  explicit httpClientOption(std::shared_ptr<HTTPClient> c) : client(std::move(c)) {}
  void applyOption(Tessaron& t) const override { t.httpClient_ = client; }

  std::shared_ptr<HTTPClient> client;
};

class discoveryOption final : public Option {
 public:
  explicit discoveryOption(Discovery d) : discovery(std::move(d)) {}
  void applyOption(Tessaron& t) const override { t.discovery_ = discovery; }

  Discovery discovery;
};

class loggerOption final : public Option {
 public:
  explicit loggerOption(std::shared_ptr<Logger> l) : logger(std::move(l)) {}
  void applyOption(Tessaron& t) const override { t.logger_ = logger; }

  std::shared_ptr<Logger> logger;
};

class clockOption final : public Option {
 public:
  explicit clockOption(std::function<std::chrono::system_clock::time_point()> n)
      : now(std::move(n)) {}
  void applyOption(Tessaron& t) const override { t.now_ = now; }

  std::function<std::chrono::system_clock::time_point()> now;
};

class discoveryExecutorOption final : public Option {
 public:
  explicit discoveryExecutorOption(boost::asio::any_io_executor e) : executor(std::move(e)) {}
  void applyOption(Tessaron& t) const override { t.discoveryExecutor_ = executor; }

  boost::asio::any_io_executor executor;
};

class manifestIconsOption final : public Option {
 public:
  void applyOption(Tessaron& t) const override { t.manifestIcons_ = true; }
};

std::shared_ptr<const Option> WithManifestIcons() {
  return std::make_shared<const manifestIconsOption>();
}

std::shared_ptr<const Option> WithDiscoveryExecutor(boost::asio::any_io_executor executor) {
  return std::make_shared<const discoveryExecutorOption>(std::move(executor));
}

std::shared_ptr<const Option> WithLoggerForTest(std::shared_ptr<Logger> logger) {
  return std::make_shared<const loggerOption>(std::move(logger));
}

std::shared_ptr<const Option> WithClockForTest(
    std::function<std::chrono::system_clock::time_point()> now) {
  return std::make_shared<const clockOption>(std::move(now));
}

std::shared_ptr<const Option> WithHTTPClient(std::shared_ptr<HTTPClient> client) {
  return std::make_shared<const httpClientOption>(std::move(client));
}

std::shared_ptr<const Option> WithDiscoveryForTest(Discovery discovery) {
  return std::make_shared<const discoveryOption>(std::move(discovery));
}

}  // namespace tessaron
