// The image registry on arbitrary bytes, through its generic interface, so every registered
// format is covered: a decoded image keeps the pixel bound and premultiplied pixels; decoding
// never succeeds where the header reader fails; and when both succeed they agree on the size
// (a GIF's first frame lies within its logical screen; an ICO is measured by its directory,
// whose entry may hold an image of another size, so only its range is checked).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "ico/ico.h"
#include "image_pixels.h"
#include "platform/image/registry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // As the service does at start-up, so ICO streams take their registered route.
  ico::Register();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const auto config = platform::image::DecodeConfig(data);
  // Images between a million pixels and the bound decode like small ones, only slowly; the
  // fuzzer learns more from many small ones. Above the bound the refusal is cheap and checked.
  if (config && config->format != "ico" &&
      platform::image::WithinPixelLimit(config->width, config->height) &&
      std::int64_t{config->width} * config->height > (1 << 20)) {
    return 0;
  }
  const auto img = platform::image::Decode(data);

  if (config) {
    FUZZ_CHECK(!config->format.empty());
    FUZZ_CHECK(config->width >= 0 && config->height >= 0, config->format + " " +
                                                              std::to_string(config->width) + "x" +
                                                              std::to_string(config->height));
  }
  if (!img) return 0;
  fuzz::CheckDecodedImage(*img);
  FUZZ_CHECK(config.has_value(),
             "decoded what the header reader refuses: " + config.error().message());

  const auto& b = img->bounds();
  const std::string got = config->format + " header " + std::to_string(config->width) + "x" +
                          std::to_string(config->height) + ", pixels " + std::to_string(b.min_x) +
                          "," + std::to_string(b.min_y) + " " + std::to_string(b.Dx()) + "x" +
                          std::to_string(b.Dy());
  if (config->format == "ico") {
    FUZZ_CHECK(
        config->width >= 1 && config->width <= 256 && config->height >= 1 && config->height <= 256,
        got);
  } else if (config->format == "gif") {
    FUZZ_CHECK(
        b.min_x >= 0 && b.min_y >= 0 && b.max_x <= config->width && b.max_y <= config->height, got);
  } else {
    FUZZ_CHECK(b.min_x == 0 && b.min_y == 0 && b.Dx() == config->width && b.Dy() == config->height,
               got);
  }
  return 0;
}
