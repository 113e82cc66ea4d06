#include "tessaron/model/formats.h"

namespace tessaron {

const std::vector<std::string>& ReadableFormats() {
  static const std::vector<std::string> formats{"gif", "ico", "jpg",  "png",
                                                "bmp", "svg", "webp", "avif"};
  return formats;
}

}  // namespace tessaron
