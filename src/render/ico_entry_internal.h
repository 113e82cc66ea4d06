#pragma once

// The ICO entry a render of a given size starts from, and its pixels with their transparency.

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "ico/ico.h"
#include "platform/error/error.h"
#include "platform/image/image.h"

namespace render::internal {

// The index of the entry to scale to `edge` pixels: the smallest entry whose shorter side is at
// least `edge`, else the one with the longest shorter side; among equals the one with more bits
// per pixel, then the earlier one. None for a directory without entries.
std::optional<std::size_t> ChooseIcoEntry(const ico::icondir& dir, int edge);

// Decodes entry `index` of the ICO file `data` (whose directory is `dir`) with the ICO reader.
// A bitmap entry gets its transparency back: the alpha bytes of a 32-bit bitmap when any is
// non-zero, else the AND mask that follows the colour rows, when it is all there. Fails with
// the reader's error.
std::expected<platform::image::Image, platform::Error> DecodeIcoEntry(const ico::icondir& dir,
                                                                      std::size_t index,
                                                                      std::string_view data);

}  // namespace render::internal
