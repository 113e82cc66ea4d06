#include "tessaron/discovery_limits.h"

#include <utility>

#include "platform/ratelimit/minute_counter.h"
#include "platform/text/ascii.h"
#include "platform/url/public_suffix.h"

namespace tessaron {

namespace {

class discoveryLimitsOption final : public Option {
 public:
  explicit discoveryLimitsOption(std::shared_ptr<const DiscoveryLimits> l) : limits(std::move(l)) {}
  void applyOption(Settings& s) const override { s.discoveryLimits = limits; }

  std::shared_ptr<const DiscoveryLimits> limits;
};

// The registrable domain of the site's host: every name under one domain, its ports included,
// counts as one site. An IPv6 literal is counted without its brackets.
std::string siteKey(const platform::url::Url& url) {
  std::string host = platform::text::AsciiLower(url.Hostname());
  if (!host.empty() && host.back() == '.') host.pop_back();
  return std::string(platform::url::RegistrableDomain(host));
}

}  // namespace

DiscoveryLimits::DiscoveryLimits(DiscoveryLimitsOptions options,
                                 std::shared_ptr<platform::redis::Client> shared)
    : options_(std::move(options)) {
  platform::ratelimit::MinuteCounterOptions counting;
  counting.now = options_.now;
  if (options_.onSharedFailure) {
    counting.onSharedFailure = [report = options_.onSharedFailure](const platform::Error&) {
      report();
    };
  }
  counter_ =
      std::make_unique<platform::ratelimit::MinuteCounter>(std::move(shared), std::move(counting));
}

DiscoveryLimits::~DiscoveryLimits() = default;

boost::asio::awaitable<std::optional<platform::Error>> DiscoveryLimits::Admit(
    SiteURL site, std::string client) const {
  if (!site.URL()) co_return std::nullopt;
  // The awaitables are made before they are awaited: g++ 12 may destroy argument temporaries
  // of a co_await expression twice.
  const std::string clientKey = "client:" + client;
  std::optional<platform::ratelimit::Take> clientTake;
  if (options_.perClient > 0 && !client.empty()) {
    auto taking = counter_->TryTake(clientKey, options_.perClient);
    clientTake = co_await std::move(taking);
    if (!clientTake->admitted) {
      if (options_.onRefused) options_.onRefused(DiscoveryLimit::Which::kClient);
      co_return platform::Error("tessaron: too many new discoveries for this client",
                                kClientLimited);
    }
  }
  if (options_.perSite > 0) {
    const std::string domain = siteKey(*site.URL());
    auto taking = counter_->TryTake("site:" + domain, options_.perSite);
    const platform::ratelimit::Take siteTake = co_await std::move(taking);
    if (!siteTake.admitted) {
      if (clientTake) {
        auto givingBack = counter_->GiveBack(clientKey, *clientTake);
        co_await std::move(givingBack);
      }
      if (options_.onRefused) options_.onRefused(DiscoveryLimit::Which::kSite);
      co_return platform::Error("tessaron: too many new discoveries of " + domain, kSiteLimited);
    }
  }
  co_return std::nullopt;
}

std::optional<DiscoveryLimit> DiscoveryLimits::LimitOf(const platform::Error& error) const {
  const auto left = platform::ratelimit::MinuteWindowAt(options_.now()).left;
  if (error.Is(kClientLimited)) return DiscoveryLimit{DiscoveryLimit::Which::kClient, left};
  if (error.Is(kSiteLimited)) return DiscoveryLimit{DiscoveryLimit::Which::kSite, left};
  return std::nullopt;
}

std::shared_ptr<const Option> WithDiscoveryLimits(std::shared_ptr<const DiscoveryLimits> limits) {
  return std::make_shared<const discoveryLimitsOption>(std::move(limits));
}

}  // namespace tessaron
