#pragma once

#include <string>
#include <vector>

namespace tessaron {

// Every format the service reads and measures, as an Icon's Format names it: "gif", "ico",
// "jpg", "png", "bmp", "svg", "webp" and "avif". The default sources of a ready-made icon.
// Made once; thread-safe.
const std::vector<std::string>& ReadableFormats();

}  // namespace tessaron
