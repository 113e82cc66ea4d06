/*
 * Stores pixels as one row-major byte array and turns positions within the bounds into offsets in
 * it.
 */
#include "platform/image/image.h"

namespace platform::image {

Image::Image(Rect bounds) : bounds_(bounds) {
  if (bounds.Dx() < 0 || bounds.Dy() < 0) {
    bounds_ = Rect{bounds.min_x, bounds.min_y, bounds.min_x, bounds.min_y};
  }
  // No position lies inside empty bounds, so At and Set never index the empty array.
  if (bounds_.Empty()) return;
  pix_.assign(static_cast<std::size_t>(bounds_.Dx()) * static_cast<std::size_t>(bounds_.Dy()) * 4,
              0);
}

// Expects a position inside the bounds. With minimum (2, 3) and width 10, (4, 5) gives (2 * 10 +
// 2) * 4 = 88.
std::size_t Image::Offset(int x, int y) const {
  return (static_cast<std::size_t>(y - bounds_.min_y) * static_cast<std::size_t>(bounds_.Dx()) +
          static_cast<std::size_t>(x - bounds_.min_x)) *
         4;
}

Rgba Image::At(int x, int y) const {
  if (!Contains(x, y)) return Rgba{};
  const std::uint8_t* p = &pix_[Offset(x, y)];
  return Rgba{p[0], p[1], p[2], p[3]};
}

void Image::Set(int x, int y, Rgba c) {
  if (!Contains(x, y)) return;
  std::uint8_t* p = &pix_[Offset(x, y)];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

Error EndOfData() { return Error("unexpected EOF"); }

}  // namespace platform::image
