#include "pelorid/settings/serve_settings.h"

#include "pelorid/environment/env_rules.h"
#include "platform/strconv/strconv.h"
#include "platform/text/split.h"

namespace pelorid {
namespace {

platform::Error settingError(const char* name, const std::string& reason) {
  return platform::Error(std::string(name) + ": " + reason);
}

}  // namespace

std::expected<ShutdownTimeout, platform::Error> shutdownTimeoutFromEnv(const Environment& env) {
  constexpr const char* kName = "SHUTDOWN_TIMEOUT";
  const std::string text = getenvOrFallback(env, kName, "10s");
  auto bound = platform::strconv::ParseDuration(text);
  if (!bound) return std::unexpected(settingError(kName, bound.error().message()));
  if (bound->count() < 0) {
    return std::unexpected(settingError(kName, "negative duration " + text));
  }
  return ShutdownTimeout{*bound, text};
}

std::expected<platform::http::Timeouts, platform::Error> connectionTimeoutsFromEnv(
    const Environment& env) {
  constexpr const char* kName = "TEST_CONNECTION_TIMEOUTS";
  platform::http::Timeouts timeouts;
  const std::string text = getenvOrFallback(env, kName, "");
  if (text.empty()) return timeouts;
  const std::vector<std::string> pieces = platform::text::Split(text, ',');
  if (pieces.size() != 3) {
    return std::unexpected(settingError(kName, "want HEAD,BODY,IDLE, got \"" + text + "\""));
  }
  std::chrono::milliseconds* fields[] = {&timeouts.head, &timeouts.body, &timeouts.idle};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto limit = platform::strconv::ParseDuration(pieces[i]);
    if (!limit) return std::unexpected(settingError(kName, limit.error().message()));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*limit);
    if (ms.count() <= 0) {
      return std::unexpected(
          settingError(kName, "not a positive number of milliseconds: " + pieces[i]));
    }
    *fields[i] = ms;
  }
  return timeouts;
}

}  // namespace pelorid
