#include "bench_sources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/image_builder.h"

namespace render_bench {
namespace {

// A 512 x 512 RGBA PNG with a gradient and a soft-edged disc, so it compresses like a real icon
// rather than like a flat fill.
std::string LogoPng(int size) {
  test_support::PngLayout layout;
  layout.width = layout.height = static_cast<std::uint32_t>(size);
  for (int y = 0; y < size; ++y) {
    std::string row;
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x - size / 2.0, y - size / 2.0) / (size * 0.45);
      const double a = std::clamp((1.0 - d) * 8.0, 0.0, 1.0);
      row += static_cast<char>(40 + 200 * x / size);
      row += static_cast<char>(80 + 100 * y / size);
      row += static_cast<char>(200);
      row += static_cast<char>(static_cast<int>(a * 255));
    }
    layout.rows.push_back(std::move(row));
  }
  return test_support::Png(layout);
}

std::string LogoJpeg(int size) {
  std::string samples;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      samples += static_cast<char>(40 + 200 * x / size);
      samples += static_cast<char>(80 + 100 * y / size);
      samples += static_cast<char>((x * y) % 256);
    }
  }
  return test_support::Jpeg(size, size, 3, samples, 90);
}

// 16, 32, 48 and 256 px PNG entries, as favicon generators write them.
std::string FaviconIco() {
  const int sizes[] = {16, 32, 48, 256};
  std::string entries[4];
  for (int i = 0; i < 4; ++i) entries[i] = LogoPng(sizes[i]);
  std::string out = test_support::Le32(0x00010000).substr(0, 4) + test_support::Le16(4);
  std::uint32_t offset = 6 + 4 * 16;
  for (int i = 0; i < 4; ++i) {
    out += static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]);
    out += static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]);
    out += std::string("\0\0", 2) + test_support::Le16(1) + test_support::Le16(32) +
           test_support::Le32(static_cast<std::uint32_t>(entries[i].size())) +
           test_support::Le32(offset);
    offset += static_cast<std::uint32_t>(entries[i].size());
  }
  for (const auto& e : entries) out += e;
  return out;
}

// A plain logo: a rounded square, a circle and a path, as a site's SVG icon often is.
const std::string kLogoSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" width=\"100\" "
    "height=\"100\"><rect x=\"4\" y=\"4\" width=\"92\" height=\"92\" rx=\"18\" fill=\"#1e6fd9\"/>"
    "<circle cx=\"50\" cy=\"42\" r=\"18\" fill=\"#fff\"/><path d=\"M20 86c6-18 18-26 30-26s24 8 "
    "30 26z\" fill=\"#fff\" opacity=\".9\"/></svg>";

}  // namespace

const Source& SourceFor(int which) {
  static const Source sources[] = {
      {LogoPng(512), render::SourceKind::kRaster},
      {FaviconIco(), render::SourceKind::kRaster},
      {LogoJpeg(512), render::SourceKind::kRaster},
      {kLogoSvg, render::SourceKind::kSvg},
  };
  return sources[which];
}

}  // namespace render_bench
