#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lettericon/color.h"

namespace test_support {

// A PNG file decoded by libpng: its header fields and its pixels as RGBA.
struct DecodedPng {
  int width = 0;
  int height = 0;
  int bit_depth = 0;
  int color_type = 0;  // as in the header: 2 truecolour, 6 truecolour with alpha
  std::vector<std::uint8_t> rgba;

  lettericon::Color At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// Decodes `bytes`; nullopt when libpng rejects them.
std::optional<DecodedPng> DecodePng(std::string_view bytes);

// The bounding box of the pixels that differ from `background`; empty (right < left) when none.
struct InkBox {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left; }
};
InkBox FindInk(const DecodedPng& png, lettericon::Color background);

// A PNG's pixels are written to `dir`/`name` when the environment names LETTERICON_PNG_DIR, so
// a person can look at what the tests rendered.
void SaveForViewing(std::string_view name, std::string_view bytes);

}  // namespace test_support
