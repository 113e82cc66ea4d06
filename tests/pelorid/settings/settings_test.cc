#include "pelorid/settings/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pelorid/environment/environment.h"
#include "platform/net/cores.h"
#include "render/pool/helper_path.h"

namespace pelorid {
namespace {

using namespace std::chrono_literals;
using Vars = std::vector<std::pair<std::string, std::string>>;

std::expected<Settings, SettingsError> Read(const Vars& vars) {
  auto env = std::make_shared<MapEnvironment>();
  for (const auto& [name, value] : vars) env->Set(name, value);
  return readSettings(*env);
}

// An empty environment gives the record's own defaults, which the service documents.
TEST(ReadSettings, EmptyEnvironmentGivesTheDefaults) {
  auto got = Read({});
  ASSERT_TRUE(got.has_value()) << got.error().error.message();
  const Settings want;
  EXPECT_EQ(got->port, "8080");
  EXPECT_EQ(got->address, "0.0.0.0");
  EXPECT_EQ(got->cacheDuration, std::chrono::hours(720));
  EXPECT_EQ(got->maxIconSize, 500);
  EXPECT_EQ(got->cacheSizeMB, 32);
  EXPECT_EQ(got->letterIconCacheBytes, kLetterIconCacheBytes);
  EXPECT_EQ(got->userAgent, want.userAgent);
  EXPECT_EQ(got->userAgent, tessaron::kDefaultUserAgent);
  EXPECT_TRUE(got->demoSites.empty());
  EXPECT_EQ(got->hostOnlyDomains, std::vector<std::string>{""});
  EXPECT_TRUE(got->browsePages);
  EXPECT_EQ(got->metricsPath, std::optional<std::string>("/metrics"));
  EXPECT_FALSE(got->cors.has_value());
  EXPECT_FALSE(got->manifestIcons);
  EXPECT_FALSE(got->redis.has_value());
  EXPECT_EQ(got->shutdown.bound, 10s);
  EXPECT_EQ(got->shutdown.text, "10s");
  EXPECT_EQ(got->connectionTimeouts.idle, want.connectionTimeouts.idle);
  EXPECT_TRUE(got->addressPolicy.Allowed().empty());
  EXPECT_EQ(got->extraTrust, nullptr);
  EXPECT_TRUE(got->pinnedHosts.empty());
  EXPECT_EQ(got->discoveriesPerSite, 0);
  EXPECT_EQ(got->discoveriesPerClient, 0);
  EXPECT_TRUE(got->trustedProxies.empty());
  EXPECT_FALSE(got->perRequest.downloadMode());
  EXPECT_EQ(got->render.cacheMiB, 64);
  EXPECT_EQ(got->render.helpers, static_cast<std::size_t>(platform::net::UsableCores()));
  EXPECT_EQ(got->render.helperPath, render::DefaultHelperPath());
}

TEST(ReadSettings, ReadsEachSettingByItsRule) {
  auto got = Read({
      {"PORT", "9000"},
      {"ADDRESS", "127.0.0.1"},
      {"HTTP_MAX_AGE_DURATION", "1500ms"},
      {"MAX_ICON_SIZE", "   "},  // fallback rule: blank is unset
      {"CACHE_SIZE_MB", "abc"},  // not an integer: 0, without a message
      {"LETTERICON_CACHE_SIZE_MB", "2"},
      {"DEMO_SITES", "Example.COM., https://example.com:8443/x, ,"},
      {"HOST_ONLY_DOMAINS", "a.example,b.example"},
      {"DISABLE_BROWSE_PAGES", "true"},
      {"METRICS_PATH", "disable"},
      {"CORS_ENABLED", "true"},
      {"CORS_ALLOWED_ORIGINS", "https://a.example,https://b.example"},
      {"CORS_DEBUG", "True"},  // a switch is on only for exactly "true"
      {"REDIS_URL", "redis://:secret@127.0.0.1:6390/2"},
      {"SERVER_MODE", "download"},
      {"SITE_DISCOVERIES_PER_MINUTE", "30"},
      {"CLIENT_DISCOVERIES_PER_MINUTE", " "},  // fallback rule: blank is no limit
      {"TRUSTED_PROXIES", "10.0.0.0/8,,::1"},
      {"RENDER_CACHE_SIZE_MB", "0"},
      {"RENDER_HELPERS", "3"},
      {"RENDER_HELPER_PATH", "/opt/pelorid/pelorid-render"},
  });
  ASSERT_TRUE(got.has_value()) << got.error().error.message();
  EXPECT_EQ(got->port, "9000");
  EXPECT_EQ(got->address, "127.0.0.1");
  EXPECT_EQ(got->cacheDuration, 1500ms);
  EXPECT_EQ(got->maxIconSize, 500);
  EXPECT_EQ(got->cacheSizeMB, 0);
  EXPECT_EQ(got->letterIconCacheBytes, 2u << 20);
  EXPECT_EQ(got->demoSites, std::vector<std::string>{"example.com"});
  EXPECT_EQ(got->hostOnlyDomains, (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_FALSE(got->browsePages);
  EXPECT_FALSE(got->metricsPath.has_value());
  ASSERT_TRUE(got->cors.has_value());
  EXPECT_EQ(got->cors->allowedOrigins,
            (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_FALSE(got->cors->debug);
  ASSERT_TRUE(got->redis.has_value());
  EXPECT_EQ(got->redis->port, 6390);
  EXPECT_EQ(got->redis->database, 2);
  EXPECT_EQ(got->redis->password, "secret");
  EXPECT_EQ(got->discoveriesPerSite, 30);
  EXPECT_EQ(got->discoveriesPerClient, 0);
  ASSERT_EQ(got->trustedProxies.size(), 2u);
  EXPECT_EQ(got->trustedProxies[0].String(), "10.0.0.0/8");
  EXPECT_EQ(got->trustedProxies[1].String(), "::1/128");
  // The settings of each request come from the same environment.
  EXPECT_TRUE(got->perRequest.downloadMode());
  EXPECT_EQ(got->render.cacheMiB, 0);
  EXPECT_EQ(got->render.helpers, 3u);
  EXPECT_EQ(got->render.helperPath, "/opt/pelorid/pelorid-render");
}

// ADDRESS set but empty is a value of its own: every local address.
TEST(ReadSettings, EmptyAddressIsNotTheDefault) {
  auto got = Read({{"ADDRESS", ""}, {"PORT", ""}});
  ASSERT_TRUE(got.has_value()) << got.error().error.message();
  EXPECT_EQ(got->address, "");
  EXPECT_EQ(got->port, "8080");
}

// Each refusal names its variable, and says how start-up ends: a bad METRICS_PATH apart.
TEST(ReadSettings, RefusesBadValues) {
  using Kind = SettingsError::Kind;
  struct {
    Vars vars;
    Kind kind;
    std::string_view messageStart;
  } cases[] = {
      {{{"HTTP_MAX_AGE_DURATION", "30 days"}}, Kind::kBadValue, "HTTP_MAX_AGE_DURATION: "},
      {{{"MAX_ICON_SIZE", " 500"}}, Kind::kBadValue, "MAX_ICON_SIZE: "},
      {{{"MAX_ICON_SIZE", "99999999999999999999"}}, Kind::kBadValue, "MAX_ICON_SIZE: "},
      {{{"SHUTDOWN_TIMEOUT", "-1s"}}, Kind::kBadValue, "SHUTDOWN_TIMEOUT: "},
      {{{"TEST_CONNECTION_TIMEOUTS", "1s,2s"}}, Kind::kBadValue, "TEST_CONNECTION_TIMEOUTS: "},
      {{{"ALLOW_PRIVATE_NETWORKS", "10.0.0.0/33"}}, Kind::kBadValue, "ALLOW_PRIVATE_NETWORKS: "},
      {{{"TLS_EXTRA_CA_FILE", "/nonexistent/ca.pem"}}, Kind::kBadValue, "TLS_EXTRA_CA_FILE: "},
      {{{"PINNED_HOSTS_FOR_TEST", "a.test:80:192.0.2.1"}},
       Kind::kBadValue,
       "PINNED_HOSTS_FOR_TEST: "},
      {{{"REDIS_URL", "http://:secret@127.0.0.1"}}, Kind::kBadValue, "REDIS_URL: "},
      {{{"SITE_DISCOVERIES_PER_MINUTE", "-1"}}, Kind::kBadValue, "SITE_DISCOVERIES_PER_MINUTE: "},
      {{{"CLIENT_DISCOVERIES_PER_MINUTE", "ten"}},
       Kind::kBadValue,
       "CLIENT_DISCOVERIES_PER_MINUTE: "},
      {{{"TRUSTED_PROXIES", "nginx.local"}}, Kind::kBadValue, "TRUSTED_PROXIES: invalid network"},
      {{{"RENDER_CACHE_SIZE_MB", "-1"}}, Kind::kBadValue, "RENDER_CACHE_SIZE_MB: "},
      {{{"RENDER_CACHE_SIZE_MB", "64MB"}}, Kind::kBadValue, "RENDER_CACHE_SIZE_MB: "},
      {{{"RENDER_HELPERS", "0"}}, Kind::kBadValue, "RENDER_HELPERS: "},
      {{{"RENDER_HELPERS", "257"}}, Kind::kBadValue, "RENDER_HELPERS: "},
      {{{"METRICS_PATH", "metrics"}},
       Kind::kBadMetricsPath,
       "METRICS_PATH must start with a slash"},
      // The first failure in reading order wins.
      {{{"METRICS_PATH", "metrics"}, {"MAX_ICON_SIZE", "x"}}, Kind::kBadValue, "MAX_ICON_SIZE: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vars.front().first + "=" + c.vars.front().second);
    auto got = Read(c.vars);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, c.kind);
    const std::string message = got.error().error.message();
    EXPECT_TRUE(message.starts_with(c.messageStart)) << message;
    // A Redis URL may hold a password: the refusal never repeats it.
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace pelorid
