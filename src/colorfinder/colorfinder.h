#pragma once

#include <expected>
#include <optional>

#include "colorfinder/colorfinder_internal.h"
#include "platform/error/error.h"
#include "platform/image/image.h"

namespace colorfinder {

// Finds the colour a viewer would call an image's colour. Every pixel counts by how saturated
// its colour is, so saturated colours win over greys, white, black and transparent areas, which
// all weigh 1. The search is coarse-to-fine: weighted pixel counts are summed in buckets of 2,
// 4, 6 and 8 bits per channel, each pass looking only at the pixels in the winning bucket of the
// pass before.
//
// A default-constructed finder is ready for use. A finder is used by one thread at a time;
// separate finders share nothing.
class ColorFinder {
 public:
  // The main colour of `img`: its R, G and B, with alpha always 0. An image without pixels
  // gives (0, 0, 0, 0). Never fails; the error is part of the contract so that callers treat a
  // missing colour as a normal outcome. The finder refers to `img` only during the call.
  std::expected<platform::image::Rgba, platform::Error> FindMainColor(
      const platform::image::Image& img);

  // The steps of FindMainColor over the image it is analysing; public for tests.

  // The colour-map entry of a colour: its weight, and a count of 1.
  static colorStats statsOf(platform::image::Rgba c);
  // One pass: sums weight x count per bucket of `shift` bits over the sampled pixels that lie
  // in `target` (every sampled pixel when there is none) and returns the bucket with the
  // largest sum; the zero key when no pixel was summed. Ties go to any one of the buckets.
  shiftedRGBA findMainColor(unsigned shift, std::optional<shiftedRGBA> target) const;

  // Makes the finder analyse `img` without running the passes, for tests of single passes.
  void setImageForTest(const platform::image::Image& img) { image_ = &img; }

 private:
  const platform::image::Image* image_ = nullptr;
};

}  // namespace colorfinder
