#pragma once

#include <expected>
#include <string>

#include "platform/error/error.h"
#include "render/pixels.h"
#include "render/protocol/job.h"

namespace render::internal {

// Encodes `pixels` as sRGB PNG (platform::image::EncodePng: palette, RGB or RGBA, whichever is
// smallest and lossless) or lossless WebP, with no metadata; an image without any transparent
// pixel is written without its alpha channel.
std::expected<std::string, platform::Error> Encode(const Pixels& pixels, Output output);

}  // namespace render::internal
