#include "colorfinder/colorfinder.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace colorfinder {

using platform::image::Rect;
using platform::image::Rgba;

namespace {

// Images up to this many pixels (160 x 160) are read in full by the passes.
constexpr std::int64_t kFullReadPixels = 25600;

std::uint8_t shiftChannel(std::uint8_t c, unsigned shift) {
  return shift >= 8 ? 0 : static_cast<std::uint8_t>(c >> shift);
}

using bucketSums = std::unordered_map<shiftedRGBA, double, shiftedRGBAHash>;

}  // namespace

double weight(Rgba c) {
  const double rg = std::abs(static_cast<double>(c.r) - static_cast<double>(c.g));
  const double rb = std::abs(static_cast<double>(c.r) - static_cast<double>(c.b));
  const double gb = std::abs(static_cast<double>(c.g) - static_cast<double>(c.b));
  // The order of the additions and of the scaling is part of the result: sums of weights, and
  // so the ties between buckets, must come out the same to the last bit.
  double sum = rg * rg + rb * rb;
  sum += gb * gb;
  return sum / 65535 * 1000 + 1;
}

shiftedRGBA shiftColor(Rgba c, unsigned shift) {
  return shiftedRGBA{
      Rgba{shiftChannel(c.r, shift), shiftChannel(c.g, shift), shiftChannel(c.b, shift), 0}, shift};
}

int samplingStep(const Rect& bounds) {
  const std::int64_t pixels =
      static_cast<std::int64_t>(bounds.Dx()) * static_cast<std::int64_t>(bounds.Dy());
  return pixels > kFullReadPixels ? 2 : 1;
}

std::expected<Rgba, platform::Error> ColorFinder::FindMainColor(const platform::image::Image& img) {
  image_ = &img;
  shiftedRGBA found = findMainColor(6, std::nullopt);
  found = findMainColor(4, found);
  found = findMainColor(2, found);
  found = findMainColor(0, found);
  image_ = nullptr;
  return Rgba{found.rgb.r, found.rgb.g, found.rgb.b, 0};
}

colorStats ColorFinder::statsOf(Rgba c) {
  // Every distinct colour enters the colour map once, with its weight and a count of 1 that
  // later pixels of that colour leave unchanged; so an entry is a function of the colour
  // alone, and is computed where it is needed. Kept as a map, an image of distinct colours at
  // the decoders' pixel bound would cost a gigabyte and seconds per request.
  return colorStats{weight(c), 1};
}

shiftedRGBA ColorFinder::findMainColor(unsigned shift, std::optional<shiftedRGBA> target) const {
  bucketSums sums;
  if (image_ != nullptr) {
    const Rect& b = image_->bounds();
    const int step = samplingStep(b);
    // The previous sampled pixel's colour, the bucket it went to and what it added there
    // (nullptr: it was outside the target). Elements of an unordered_map stay in place.
    std::optional<Rgba> previous;
    double* previousSum = nullptr;
    double previousAdd = 0;
    for (int y = b.min_y; y < b.max_y; y += step) {
      for (int x = b.min_x; x < b.max_x; x += step) {
        const Rgba c = image_->At(x, y);
        if (c != previous) {
          previous = c;
          previousSum = nullptr;
          if (target && shiftColor(c, target->shift).rgb != target->rgb) continue;
          const colorStats entry = statsOf(c);
          previousAdd = static_cast<double>(entry.count) * entry.weight;
          previousSum = &sums[shiftColor(c, shift)];
        }
        if (previousSum != nullptr) *previousSum += previousAdd;
      }
    }
  }

  shiftedRGBA winner{};
  double best = 0;
  for (const auto& [key, sum] : sums) {
    if (sum > best) {
      best = sum;
      winner = key;
    }
  }
  return winner;
}

}  // namespace colorfinder
