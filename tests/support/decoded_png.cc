#include "support/decoded_png.h"

#include <png.h>

#include <cstdlib>
#include <fstream>

namespace test_support {

std::optional<DecodedPng> DecodePng(std::string_view bytes) {
  // Signature (8), IHDR length and type (8), then width, height, bit depth and colour type.
  if (bytes.size() < 26 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8)) {
    return std::nullopt;
  }
  DecodedPng png;
  png.bit_depth = static_cast<unsigned char>(bytes[24]);
  png.color_type = static_cast<unsigned char>(bytes[25]);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  png.width = static_cast<int>(image.width);
  png.height = static_cast<int>(image.height);
  png.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return png;
}

InkBox FindInk(const DecodedPng& png, lettericon::Color background) {
  InkBox box{png.width, png.height, -1, -1};
  for (int y = 0; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) {
      if (png.At(x, y) == background) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  if (box.right < 0) return InkBox{};
  return box;
}

void SaveForViewing(std::string_view name, std::string_view bytes) {
  const char* dir = std::getenv("LETTERICON_PNG_DIR");
  if (!dir || !*dir) return;
  std::ofstream(std::string(dir) + "/" + std::string(name), std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support
