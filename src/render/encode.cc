#include <vips/vips.h>

#include "platform/image/png_encode.h"
#include "render/encode_internal.h"
#include "render/vips_owner_internal.h"

namespace render::internal {

std::expected<std::string, platform::Error> Encode(const Pixels& pixels, Output output) {
  const std::size_t size = static_cast<std::size_t>(pixels.width) * pixels.height * 4;
  if (pixels.width < 1 || pixels.height < 1 || pixels.rgba.size() != size) {
    return std::unexpected(platform::Error("render: no pixels to encode"));
  }
  if (output == Output::kPng) {
    // The service's own encoder: the smallest lossless form (a palette for flat icons), and
    // libdeflate, which compresses icons smaller than zlib's best level in less time.
    // Up to 128 x 128, level 10 stores icons a few percent smaller than zlib's best in half
    // its time; above, its cost grows faster than the image, and level 9 keeps large renders
    // quick for about as many bytes as zlib's best.
    const int level = pixels.width * pixels.height <= 128 * 128
                          ? platform::image::kPngDefaultLevel
                          : platform::image::kPngDefaultLevel - 1;
    auto png = platform::image::EncodePng(pixels.rgba, pixels.width, pixels.height, level);
    if (!png) {
      return std::unexpected(platform::Error::Wrap("render: PNG encoding", std::move(png.error())));
    }
    return *std::move(png);
  }
  bool opaque = true;
  for (std::size_t i = 3; i < size && opaque; i += 4) opaque = pixels.rgba[i] == 0xFF;

  VipsImage* raw = vips_image_new_from_memory(pixels.rgba.data(), size, pixels.width, pixels.height,
                                              4, VIPS_FORMAT_UCHAR);
  if (raw == nullptr) return std::unexpected(VipsError("cannot wrap pixels"));
  ImagePtr image(raw);
  VipsImage* next = nullptr;
  if (opaque) {
    if (vips_extract_band(image.get(), &next, 0, "n", 3, nullptr) != 0) {
      return std::unexpected(VipsError("cannot drop alpha"));
    }
    image.reset(next);
  }
  if (vips_copy(image.get(), &next, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    return std::unexpected(VipsError("cannot tag sRGB"));
  }
  image.reset(next);

  void* buffer = nullptr;
  std::size_t length = 0;
  // Lossless: icons are flat colours and hard edges, which it keeps exactly and stores small;
  // lossy or near-lossless coding would shift the brand colours for little gain at this size.
  const int status =
      vips_webpsave_buffer(image.get(), &buffer, &length, "lossless", TRUE, "strip", TRUE, nullptr);
  GBuffer owned(buffer);
  if (status != 0) return std::unexpected(VipsError("WebP encoding"));
  return std::string(static_cast<const char*>(owned.get()), length);
}

}  // namespace render::internal
