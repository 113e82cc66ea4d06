#include "pelorid/settings/render_settings.h"

#include <string>

#include "pelorid/environment/env_rules.h"
#include "platform/net/cores.h"
#include "platform/strconv/strconv.h"
#include "render/pool/helper_path.h"

namespace pelorid {
namespace {

// `name` read by the fallback rule as a whole number within low..high, or `fallback`.
std::expected<std::int64_t, platform::Error> boundedInteger(const Environment& env,
                                                            std::string_view name,
                                                            std::int64_t fallback, std::int64_t low,
                                                            std::int64_t high,
                                                            const std::string& what) {
  const std::string raw = getenvOrFallback(env, name, std::to_string(fallback));
  auto value = platform::strconv::ParseInt(raw);
  if (!value || *value < low || *value > high) {
    return std::unexpected(
        platform::Error(std::string(name) + ": not " + what + ": \"" + raw + "\""));
  }
  return *value;
}

}  // namespace

std::expected<RenderSettings, platform::Error> renderSettingsFromEnv(const Environment& env) {
  RenderSettings s;
  auto cache = boundedInteger(env, "RENDER_CACHE_SIZE_MB", kReadyIconCacheMiB, 0,
                              std::int64_t{1} << 40, "a number of MiB, 0 or more");
  if (!cache) return std::unexpected(cache.error());
  s.cacheMiB = *cache;
  auto helpers =
      boundedInteger(env, "RENDER_HELPERS", platform::net::UsableCores(), 1, kMaxRenderHelpers,
                     "a number of helpers from 1 to " + std::to_string(kMaxRenderHelpers));
  if (!helpers) return std::unexpected(helpers.error());
  s.helpers = static_cast<std::size_t>(*helpers);
  const std::string path = getenvOrFallback(env, "RENDER_HELPER_PATH", "");
  s.helperPath = path.empty() ? render::DefaultHelperPath() : std::filesystem::path(path);
  return s;
}

}  // namespace pelorid
