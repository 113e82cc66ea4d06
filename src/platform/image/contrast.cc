#include "platform/image/contrast.h"

#include <array>
#include <cmath>

namespace platform::image {
namespace {

const std::array<double, 256>& LinearLevels() {
  static const std::array<double, 256> levels = [] {
    std::array<double, 256> out{};
    for (int c = 0; c < 256; ++c) out[c] = LinearLight(static_cast<std::uint8_t>(c));
    return out;
  }();
  return levels;
}

}  // namespace

double LinearLight(std::uint8_t channel) {
  const double x = channel / 255.0;
  if (x < 0.03928) return x / 12.92;
  return std::pow((x + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const auto& lin = LinearLevels();
  // The grouping fixes the rounding: white must come out as exactly 1.
  return (0.2126 * lin[r] + 0.7152 * lin[g]) + 0.0722 * lin[b];
}

}  // namespace platform::image
