#include "pelorid/environment/per_request.h"

#include <utility>

#include "pelorid/environment/env_rules.h"

namespace pelorid {

PerRequestSettings::PerRequestSettings()
    : PerRequestSettings([] {
        static const std::shared_ptr<const Environment> empty =
            std::make_shared<const MapEnvironment>();
        return empty;
      }()) {}

PerRequestSettings::PerRequestSettings(std::shared_ptr<const Environment> env)
    : env_(std::move(env)) {}

bool PerRequestSettings::downloadMode() const {
  return getenvPlain(*env_, "SERVER_MODE") == "download";
}

bool PerRequestSettings::letterFallbackDisabled() const {
  return switchFromEnv(*env_, "DISABLE_LETTER_FALLBACK");
}

bool PerRequestSettings::assetsFromDisk() const {
  return switchFromEnv(*env_, "SERVE_ASSETS_FROM_DISK");
}

}  // namespace pelorid
