#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>

#include "pelorid/environment/environment.h"
#include "platform/error/error.h"

namespace pelorid {

// The default bound of the ready-made icons kept in memory: tens of thousands of answers.
inline constexpr std::int64_t kReadyIconCacheMiB = 64;

// How ready-made icons ("/icon" with "output") are rendered and kept.
struct RenderSettings {
  // RENDER_CACHE_SIZE_MB: the bound of the ready-made answers kept in memory, in MiB; 0 keeps
  // none.
  std::int64_t cacheMiB = kReadyIconCacheMiB;
  // RENDER_HELPERS: the render helper processes, one per usable core by default.
  std::size_t helpers = 1;
  // RENDER_HELPER_PATH: the pelorid-render executable, render::DefaultHelperPath() by default.
  std::filesystem::path helperPath;
};

// The most render helpers one instance starts.
inline constexpr std::int64_t kMaxRenderHelpers = 256;

// The render settings of `env`, each by the fallback rule: RENDER_CACHE_SIZE_MB a whole number
// of MiB, at least 0; RENDER_HELPERS a whole number from 1 to kMaxRenderHelpers;
// RENDER_HELPER_PATH any path (whether it runs is start-up's question). Fails, naming the
// variable, on the first value that breaks its rule. Thread-safe.
std::expected<RenderSettings, platform::Error> renderSettingsFromEnv(const Environment& env);

}  // namespace pelorid
