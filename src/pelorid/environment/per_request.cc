#include "pelorid/environment/per_request.h"

#include <utility>

#include "pelorid/environment/env_rules.h"

namespace pelorid {
namespace {

bool downloadModeIn(const Environment& env) {
  return getenvPlain(env, "SERVER_MODE") == "download";
}

bool letterFallbackDisabledIn(const Environment& env) {
  return switchFromEnv(env, "DISABLE_LETTER_FALLBACK");
}

bool assetsFromDiskIn(const Environment& env) {
  return switchFromEnv(env, "SERVE_ASSETS_FROM_DISK");
}

}  // namespace

PerRequestSettings::PerRequestSettings(std::shared_ptr<const Environment> env)
    : env_(std::move(env)) {}

PerRequestSettings PerRequestSettings::ReadOnce(const Environment& env) {
  return PerRequestSettings(Values{
      .downloadMode = downloadModeIn(env),
      .letterFallbackDisabled = letterFallbackDisabledIn(env),
      .assetsFromDisk = assetsFromDiskIn(env),
  });
}

bool PerRequestSettings::downloadMode() const {
  return env_ ? downloadModeIn(*env_) : values_.downloadMode;
}

bool PerRequestSettings::letterFallbackDisabled() const {
  return env_ ? letterFallbackDisabledIn(*env_) : values_.letterFallbackDisabled;
}

bool PerRequestSettings::assetsFromDisk() const {
  return env_ ? assetsFromDiskIn(*env_) : values_.assetsFromDisk;
}

}  // namespace pelorid
