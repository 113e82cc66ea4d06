#pragma once

// Owners of the libvips and GLib objects one render holds, and the error of a failed libvips
// call, which takes libvips' per-thread error text.

#include <vips/vips.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace render::internal {

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
// A VipsImage reference.
using ImagePtr = std::unique_ptr<VipsImage, GObjectUnref>;
// A VipsRegion: a window onto an image's pixels, computed on demand.
using RegionPtr = std::unique_ptr<VipsRegion, GObjectUnref>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
// A buffer libvips allocated with g_malloc (a saver's output, an image written to memory).
using GBuffer = std::unique_ptr<void, GFree>;

// "render: <what>: <libvips' message>", clearing libvips' error buffer of this thread.
inline platform::Error VipsError(std::string_view what) {
  std::string message = "render: " + std::string(what);
  std::string_view detail = vips_error_buffer();
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) {
    detail.remove_suffix(1);
  }
  // Only the first line: later ones repeat it for every operation of the chain.
  if (auto nl = detail.find('\n'); nl != std::string_view::npos) detail = detail.substr(0, nl);
  if (!detail.empty()) message += ": " + std::string(detail);
  vips_error_clear();
  return platform::Error(std::move(message));
}

}  // namespace render::internal
