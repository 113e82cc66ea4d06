#pragma once

#include <memory>

#include "pelorid/environment/environment.h"

namespace pelorid {

// The settings that the service looks up at each request (or each use) instead of once at
// start-up, all through one Environment; or their values read once from an environment that
// does not change. Cheap to copy; safe for concurrent use.
class PerRequestSettings {
 public:
  // Every setting off, as in an environment with no variables.
  PerRequestSettings() = default;
  // Looks each setting up in `env` at each call; `env` must not be null.
  explicit PerRequestSettings(std::shared_ptr<const Environment> env);
  // Each setting as `env` gives it now, read once: for an environment nothing changes, such as
  // the process's (the service never changes its own), whose look-ups would give the same at
  // every request, only at a cost on the way of every answer.
  static PerRequestSettings ReadOnce(const Environment& env);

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
  struct Values {
    bool downloadMode = false;
    bool letterFallbackDisabled = false;
    bool assetsFromDisk = false;
  };
  explicit PerRequestSettings(Values values) : values_(values) {}

  std::shared_ptr<const Environment> env_;  // null when read once
  Values values_;                           // as read once
};

}  // namespace pelorid
