#pragma once

#include <cstdint>

namespace platform::image {

// The linear-light value (0..1) of an 8-bit sRGB channel, as WCAG 2 defines it: c/255 divided
// by 12.92 below 0.03928, else ((c/255 + 0.055) / 1.055) to the power 2.4. Thread-safe.
double LinearLight(std::uint8_t channel);

// The relative luminance (0..1) of an sRGB colour: 0.2126 R + 0.7152 G + 0.0722 B over the
// linear-light channels, summed in that order, so white gives exactly 1. Reads a table of the
// 256 levels made on first use, so a whole image costs no pow() per pixel. Thread-safe.
double RelativeLuminance(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The WCAG contrast ratio of two relative luminances, (first + 0.05) / (second + 0.05): 1 to 21
// when `first` is the lighter one. Not symmetric: the caller decides the order.
constexpr double LuminanceContrast(double first, double second) {
  return (first + 0.05) / (second + 0.05);
}

}  // namespace platform::image
