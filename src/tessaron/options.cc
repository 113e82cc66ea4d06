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

std::shared_ptr<const Option> WithHTTPClient(std::shared_ptr<HTTPClient> client) {
  return std::make_shared<const httpClientOption>(std::move(client));
}

std::shared_ptr<const Option> WithDiscoveryForTest(Discovery discovery) {
  return std::make_shared<const discoveryOption>(std::move(discovery));
}

}  // namespace tessaron
