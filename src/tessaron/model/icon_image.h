#pragma once

#include <expected>

#include "platform/error/error.h"
#include "platform/image/image.h"
#include "tessaron/model/icon.h"

namespace tessaron {

// Decodes the pixels of `icon`'s downloaded bytes through the image registry (every registered
// format, ICO included). Fails with the registry's or the decoder's error; an icon without
// bytes, or an SVG, is not a format the registry knows. Safe to call from any thread.
std::expected<platform::image::Image, platform::Error> Image(const Icon& icon);

}  // namespace tessaron
