#pragma once

// The pieces of ColorFinder's coarse-to-fine search, for the finder itself and its tests.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "platform/image/image.h"

namespace colorfinder {

// What the finder knows about one distinct colour.
struct colorStats {
  double weight = 0;       // weight() of the colour
  std::int64_t count = 0;  // multiplier of the weight; 1 for every colour in the map
};

// A bucket of colours: R, G and B shifted right by `shift` bits (alpha always 0). Buckets of
// different passes never compare equal because the shift is part of the key.
struct shiftedRGBA {
  platform::image::Rgba rgb;
  unsigned shift = 0;

  friend bool operator==(const shiftedRGBA&, const shiftedRGBA&) = default;
};

struct rgbaHash {
  std::size_t operator()(const platform::image::Rgba& c) const {
    return std::hash<std::uint32_t>()(static_cast<std::uint32_t>(c.r) << 24 |
                                      static_cast<std::uint32_t>(c.g) << 16 |
                                      static_cast<std::uint32_t>(c.b) << 8 | c.a);
  }
};

struct shiftedRGBAHash {
  std::size_t operator()(const shiftedRGBA& k) const { return rgbaHash()(k.rgb) * 31 + k.shift; }
};

// How strongly a colour counts: 1 for every grey (white and black included), up to
// 1985.4357976653696 for a colour with one channel at 255 and another at 0. Alpha is ignored.
double weight(platform::image::Rgba c);

// `c` with R, G and B shifted right by `shift` bits and alpha 0; a shift of 8 or more gives 0.
shiftedRGBA shiftColor(platform::image::Rgba c, unsigned shift);

// The distance between sampled pixels of an image with `bounds`, in both directions: 2 for
// images of more than 25600 pixels, else 1.
int samplingStep(const platform::image::Rect& bounds);

}  // namespace colorfinder
