#pragma once

#include <memory>

#include "pelorid/environment/environment.h"

namespace pelorid {

// The settings that the service looks up at each request (or each use) instead of once at
// start-up, all through one Environment. Cheap to copy; safe for concurrent use.
class PerRequestSettings {
 public:
  // Every setting off: an environment with no variables.
  PerRequestSettings();
  // Looks each setting up in `env` at each call; `env` must not be null.
  explicit PerRequestSettings(std::shared_ptr<const Environment> env);

  // SERVER_MODE (plain rule) is exactly "download": "/icon" answers with an icon's bytes
  // instead of redirecting to it.
  bool downloadMode() const;
  // DISABLE_LETTER_FALLBACK (switch): "/icon" answers 204 where it would redirect to a letter
  // icon.
  bool letterFallbackDisabled() const;
  // SERVE_ASSETS_FROM_DISK (switch): templates and assets are read from the assets folder on
  // disk at each use.
  bool assetsFromDisk() const;

 private:
  std::shared_ptr<const Environment> env_;
};

}  // namespace pelorid
