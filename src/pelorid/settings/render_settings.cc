#include "pelorid/settings/render_settings.h"

#include <string>

#include "pelorid/environment/env_rules.h"
#include "platform/net/cores.h"
#include "render/pool/helper_path.h"

namespace pelorid {

std::expected<RenderSettings, platform::Error> renderSettingsFromEnv(const Environment& env) {
  RenderSettings s;
  auto cache = integerFromEnv(env, "RENDER_CACHE_SIZE_MB", kReadyIconCacheMiB, 0,
                              std::int64_t{1} << 40, "a number of MiB, 0 or more");
  if (!cache) return std::unexpected(cache.error());
  s.cacheMiB = *cache;
  auto helpers =
      integerFromEnv(env, "RENDER_HELPERS", platform::net::UsableCores(), 1, kMaxRenderHelpers,
                     "a number of helpers from 1 to " + std::to_string(kMaxRenderHelpers));
  if (!helpers) return std::unexpected(helpers.error());
  s.helpers = static_cast<std::size_t>(*helpers);
  const std::string path = getenvOrFallback(env, "RENDER_HELPER_PATH", "");
  s.helperPath = path.empty() ? render::DefaultHelperPath() : std::filesystem::path(path);
  return s;
}

}  // namespace pelorid
