#include "support/render_sources.h"

#include <cmath>
#include <cstdlib>

#include "platform/image/codecs.h"
#include "support/encoders.h"
#include "support/image_builder.h"

namespace test_support {
namespace {

using test_support::Le16;
using test_support::Le32;

std::string Rgba(Colour c) {
  return std::string{static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b),
                     static_cast<char>(c.a)};
}

template <typename F>
std::string PngOf(int width, int height, F colour_at) {
  test_support::PngLayout layout;
  layout.width = static_cast<std::uint32_t>(width);
  layout.height = static_cast<std::uint32_t>(height);
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) row += Rgba(colour_at(x, y));
    layout.rows.push_back(std::move(row));
  }
  return test_support::Png(layout);
}

std::string HexColour(Colour c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

}  // namespace

std::string SolidPng(int width, int height, Colour c) {
  return PngOf(width, height, [&](int, int) { return c; });
}

std::string DiscPng(int width, int height, Colour c) {
  const double r = 0.4 * std::min(width, height);
  return PngOf(width, height, [&](int x, int y) {
    const double dx = x + 0.5 - width / 2.0;
    const double dy = y + 0.5 - height / 2.0;
    return dx * dx + dy * dy <= r * r ? c : kClear;
  });
}

std::string HalvesPng(int width, int height, Colour left, Colour right) {
  return PngOf(width, height, [&](int x, int) { return x < width / 2 ? left : right; });
}

std::string SolidJpeg(int width, int height, Colour c) {
  std::string samples;
  for (int i = 0; i < width * height; ++i) {
    samples += static_cast<char>(c.r);
    samples += static_cast<char>(c.g);
    samples += static_cast<char>(c.b);
  }
  return test_support::Jpeg(width, height, 3, samples, 95);
}

std::string SolidGif(int width, int height, Colour c) {
  test_support::GifLayout g;
  g.screen_width = static_cast<std::uint16_t>(width);
  g.screen_height = static_cast<std::uint16_t>(height);
  g.width = g.screen_width;
  g.height = g.screen_height;
  g.global_palette = {{c.r, c.g, c.b}, {0, 0, 0}};
  g.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  return test_support::Gif(g);
}

std::string SolidBmp(int width, int height, Colour c) {
  test_support::BmpLayout b;
  b.width = width;
  b.height = height;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      row += static_cast<char>(c.b);
      row += static_cast<char>(c.g);
      row += static_cast<char>(c.r);
    }
    b.rows.push_back(std::move(row));
  }
  return test_support::Bmp(b);
}

std::string ThreeEntryIco() {
  const std::string red = SolidPng(16, 16, kRed);
  const std::string blue = SolidPng(64, 64, kBlue);
  // 32-bit bitmap, bottom-up BGRA rows, then an all-zero AND mask; the four corner pixels are
  // transparent through their alpha bytes.
  std::string green = Le32(40) + Le32(32) + Le32(64) + Le16(1) + Le16(32) + Le32(0) + Le32(0) +
                      Le32(0) + Le32(0) + Le32(0) + Le32(0);
  for (int row = 0; row < 32; ++row) {
    for (int x = 0; x < 32; ++x) {
      const bool corner = (row == 0 || row == 31) && (x == 0 || x == 31);
      green += static_cast<char>(kGreen.b);
      green += static_cast<char>(kGreen.g);
      green += static_cast<char>(kGreen.r);
      green += static_cast<char>(corner ? 0 : 255);
    }
  }
  green += std::string(32 * 4, '\0');
  const std::string entries[] = {red, green, blue};
  const int sizes[] = {16, 32, 64};
  std::string out = Le16(0) + Le16(1) + Le16(3);
  std::uint32_t offset = 6 + 3 * 16;
  for (int i = 0; i < 3; ++i) {
    out += static_cast<char>(sizes[i]);
    out += static_cast<char>(sizes[i]);
    out += std::string("\0\0", 2);
    out += Le16(1) + Le16(32) + Le32(static_cast<std::uint32_t>(entries[i].size())) + Le32(offset);
    offset += static_cast<std::uint32_t>(entries[i].size());
  }
  for (const std::string& e : entries) out += e;
  return out;
}

std::string SolidSvg(int width, int height, Colour c) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) +
         "\"><rect width=\"100%\" height=\"100%\" fill=\"" + HexColour(c) + "\"/></svg>";
}

std::string GlyphSvg(Colour c) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" "
         "height=\"24\"><path d=\"M9 2h6v7h7v6h-7v7H9v-7H2V9h7z\" fill=\"" +
         HexColour(c) + "\"/></svg>";
}

std::expected<std::string, std::string> SolidWebp(int width, int height, Colour c) {
  return test_support::RunEncoder("cwebp", {"-quiet", "-lossless", "in.png", "-o", "out"},
                                  {{"in.png", SolidPng(width, height, c)}});
}

std::expected<std::string, std::string> SolidAvif(int width, int height, Colour c) {
  return test_support::RunEncoder("avifenc", {"-s", "10", "-l", "in.png", "out"},
                                  {{"in.png", SolidPng(width, height, c)}});
}

std::expected<render::Pixels, std::string> DecodeAnswer(const render::Rendered& rendered,
                                                        render::Output output) {
  if (rendered.contentType != render::ContentType(output)) return std::unexpected("content type");
  const bool png = rendered.bytes.starts_with("\x89PNG\r\n\x1a\n");
  const bool webp = rendered.bytes.size() > 12 && rendered.bytes.starts_with("RIFF") &&
                    rendered.bytes.substr(8, 4) == "WEBP";
  if (output == render::Output::kPng ? !png : !webp) return std::unexpected("not the named format");
  auto img = output == render::Output::kPng ? platform::image::DecodePng(rendered.bytes)
                                            : platform::image::DecodeWebp(rendered.bytes);
  if (!img) return std::unexpected(img.error().message());
  const auto& b = img->bounds();
  render::Pixels out{b.Dx(), b.Dy(),
                     std::vector<std::uint8_t>(static_cast<std::size_t>(b.Dx()) * b.Dy() * 4)};
  for (int y = 0; y < b.Dy(); ++y) {
    for (int x = 0; x < b.Dx(); ++x) {
      const platform::image::Rgba c = img->At(b.min_x + x, b.min_y + y);
      std::uint8_t* o = out.At(x, y);
      o[3] = c.a;
      if (c.a == 0) continue;
      o[0] = static_cast<std::uint8_t>(std::min(255, (c.r * 255 + c.a / 2) / c.a));
      o[1] = static_cast<std::uint8_t>(std::min(255, (c.g * 255 + c.a / 2) / c.a));
      o[2] = static_cast<std::uint8_t>(std::min(255, (c.b * 255 + c.a / 2) / c.a));
    }
  }
  return out;
}

Colour At(const render::Pixels& p, int x, int y) {
  const std::uint8_t* c = p.At(x, y);
  return Colour{c[0], c[1], c[2], c[3]};
}

bool AllNear(const render::Pixels& p, Colour c, int tolerance) {
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Colour got = At(p, x, y);
      if (std::abs(got.r - c.r) > tolerance || std::abs(got.g - c.g) > tolerance ||
          std::abs(got.b - c.b) > tolerance || std::abs(got.a - c.a) > tolerance) {
        return false;
      }
    }
  }
  return true;
}

std::string EdgeFault(const render::Pixels& p, Colour shape) {
  int partial = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Colour c = At(p, x, y);
      if (c.a == 0) continue;
      if (c.a < 255) ++partial;
      // Nearly invisible pixels carry too little of their colour to judge.
      if (c.a < 16) continue;
      const int tolerance = 4 + 255 / c.a;
      if (std::abs(c.r - shape.r) > tolerance || std::abs(c.g - shape.g) > tolerance ||
          std::abs(c.b - shape.b) > tolerance) {
        return std::to_string(x) + "," + std::to_string(y) + " alpha " + std::to_string(c.a) +
               " is " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
      }
    }
  }
  return partial > 0 ? "" : "no anti-aliased edge at all";
}

}  // namespace test_support
