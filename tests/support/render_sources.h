#pragma once

// Source files of every kind the renderer reads, made at test time, and the decoding of its
// answers with the service's own decoders.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "render/pixels.h"
#include "render/protocol/job.h"

namespace test_support {

// A straight-alpha RGBA colour.
struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour kRed{200, 30, 40, 255};
inline constexpr Colour kBlue{30, 60, 200, 255};
inline constexpr Colour kGreen{40, 180, 60, 255};
inline constexpr Colour kBlack{0, 0, 0, 255};
inline constexpr Colour kWhite{255, 255, 255, 255};
inline constexpr Colour kClear{0, 0, 0, 0};

// An RGBA PNG of one colour.
std::string SolidPng(int width, int height, Colour c);
// An RGBA PNG: a disc of `c` (radius 0.4 of the shorter side, hard-edged) centred on
// transparency.
std::string DiscPng(int width, int height, Colour c);
// An RGBA PNG: the left half one colour, the right half another.
std::string HalvesPng(int width, int height, Colour left, Colour right);
std::string SolidJpeg(int width, int height, Colour c);
std::string SolidGif(int width, int height, Colour c);
std::string SolidBmp(int width, int height, Colour c);
// An ICO with three entries: 16x16 red (PNG), 32x32 green (32-bit bitmap with alpha, its
// corners transparent) and 64x64 blue (PNG).
std::string ThreeEntryIco();
// An SVG of `width` x `height` user units filled with `c`.
std::string SolidSvg(int width, int height, Colour c);
// A black glyph (a thick plus) on transparency, and the same in white.
std::string GlyphSvg(Colour c);
// WebP (lossless) and AVIF (lossless) files of one colour, made by cwebp and avifenc.
std::expected<std::string, std::string> SolidWebp(int width, int height, Colour c);
std::expected<std::string, std::string> SolidAvif(int width, int height, Colour c);

// A rendered answer decoded: its size and straight RGBA pixels. Fails when the bytes are not
// of `output`'s format or do not decode.
std::expected<render::Pixels, std::string> DecodeAnswer(const render::Rendered& rendered,
                                                        render::Output output);

// The straight colour of a pixel.
Colour At(const render::Pixels& p, int x, int y);

// Whether every pixel of `p` is within `tolerance` of `c` in every channel.
bool AllNear(const render::Pixels& p, Colour c, int tolerance);

// What is wrong with the edges of `p`, a shape of colour `shape` on transparency: "" when its
// edge is anti-aliased (some pixels partly transparent) and every visible edge pixel keeps the
// shape's colour, within what 8-bit premultiplied pixels lose at its alpha (4 + 255 / alpha);
// else the first pixel that is off, as a dark fringe of a downscale without premultiplied
// alpha would be (by half or more).
std::string EdgeFault(const render::Pixels& p, Colour shape);

}  // namespace test_support
