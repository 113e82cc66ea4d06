#pragma once

#include <expected>
#include <string_view>

#include "platform/error/error.h"
#include "render/protocol/job.h"

namespace render {

struct EngineOptions {
  // Whether SVG documents may be rendered in this process. Without it the SVG loader stays
  // blocked and kSvg jobs fail.
  bool svg = false;
};

// Starts libvips and locks it down, once per process: every untrusted operation and every
// loader blocked, then only the loaders RenderIcon calls unblocked by name (PNG, JPEG, GIF,
// WebP, HEIF for AVIF, and SVG when `options.svg`); one libvips thread per operation (callers
// run their own pool), no operation cache, no leak report. The first call decides the options;
// later calls return its outcome. Fails when libvips does not start. Thread-safe.
std::expected<void, platform::Error> StartEngine(const EngineOptions& options);

// Renders `source` as exactly job.size x job.size pixels of sRGB with alpha, encoded as
// job.output (PNG in its smallest lossless form, platform::image::EncodePng, or lossless WebP),
// metadata stripped. The source is fitted inside the square keeping its aspect ratio and
// centred on transparency; with a theme, an icon that would nearly vanish on that page is drawn
// smaller on a contrasting rounded plate (theme.h). Raster formats are named by the image
// registry from the bytes and decoded only when their header's size is within
// platform::image::kMaxPixels; an ICO gives its entry that suits the size best (ico_entry.h);
// animations give their first frame.
//
// Fails with "render: ..." for an unknown or undecodable source, a size out of 1..kMaxEdge,
// an image over the pixel bound, an SVG where the engine was started without SVG, or a call
// before StartEngine. Thread-safe, but CPU and memory are bounded only by the process it runs
// in: untrusted sources belong in a render helper (render/pool).
std::expected<Rendered, platform::Error> RenderIcon(std::string_view source, const Job& job);

}  // namespace render
