#include "tessaron/model/icon_image.h"

#include "platform/image/registry.h"

namespace tessaron {

std::expected<platform::image::Image, platform::Error> Image(const Icon& icon) {
  return platform::image::Decode(icon.imageBytes());
}

}  // namespace tessaron
