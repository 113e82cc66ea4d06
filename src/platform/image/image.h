#pragma once

#include <cstdint>
#include <vector>

#include "platform/error/error.h"

namespace platform::image {

// One pixel as every decoder reports it: each channel is the high byte of the 16-bit,
// alpha-premultiplied value, so no colour channel exceeds alpha and a fully transparent pixel
// is (0, 0, 0, 0).
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Converts straight (not premultiplied) 16-bit channels: c * a / 65535, then the high byte.
constexpr Rgba FromStraight16(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return Rgba{static_cast<std::uint8_t>(r * a / 0xFFFF >> 8),
              static_cast<std::uint8_t>(g * a / 0xFFFF >> 8),
              static_cast<std::uint8_t>(b * a / 0xFFFF >> 8), static_cast<std::uint8_t>(a >> 8)};
}

// Converts straight 8-bit channels, widened to 16 bits by c * 257. For an opaque pixel the
// channels come out unchanged.
constexpr Rgba FromStraight8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return FromStraight16(r * 257u, g * 257u, b * 257u, a * 257u);
}

// A rectangle of pixel positions; the maximums are exclusive.
struct Rect {
  int min_x = 0;
  int min_y = 0;
  int max_x = 0;
  int max_y = 0;

  int Dx() const { return max_x - min_x; }
  int Dy() const { return max_y - min_y; }
  bool Empty() const { return min_x >= max_x || min_y >= max_y; }

  friend bool operator==(const Rect&, const Rect&) = default;
};

// Width and height as an image header states them.
struct Dimensions {
  int width = 0;
  int height = 0;

  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

// No decoder allocates pixels for an image larger than this many pixels; real icons are far
// smaller, and a tiny file that claims more is refused before anything is allocated.
inline constexpr std::int64_t kMaxPixels = std::int64_t{4096} * 4096;

// True when an image of `width` by `height` pixels may be decoded.
constexpr bool WithinPixelLimit(std::int64_t width, std::int64_t height) {
  return width >= 0 && height >= 0 && (width == 0 || height <= kMaxPixels / width);
}

// A decoded image: 8-bit RGBA pixels in the model of Rgba over `bounds`, which need not start
// at (0, 0) (a GIF frame keeps its place on the logical screen).
//
// Not synchronised; a const Image may be read from several threads.
class Image {
 public:
  Image() = default;
  // Every pixel starts as (0, 0, 0, 0). An empty rectangle (such as 0 by 5) makes an image
  // without pixels that keeps those bounds; an inverted one shrinks to its minimum corner. The
  // caller keeps the size within kMaxPixels.
  explicit Image(Rect bounds);

  const Rect& bounds() const { return bounds_; }

  // The pixel at (x, y); (0, 0, 0, 0) outside the bounds.
  Rgba At(int x, int y) const;
  // Sets the pixel at (x, y); does nothing outside the bounds.
  void Set(int x, int y, Rgba c);

 private:
  bool Contains(int x, int y) const {
    return x >= bounds_.min_x && x < bounds_.max_x && y >= bounds_.min_y && y < bounds_.max_y;
  }
  std::size_t Offset(int x, int y) const;

  Rect bounds_;
  std::vector<std::uint8_t> pix_;  // R, G, B, A per pixel; rows top to bottom
};

// The error of every reader that runs out of data before a structure ends.
Error EndOfData();

}  // namespace platform::image
