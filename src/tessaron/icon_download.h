#pragma once

#include <cstdint>
#include <string>

namespace tessaron {

// One icon fetched on a caller's behalf (Tessaron::DownloadIcon), for callers that pass the
// bytes on or convert them: the final status, the body and what the body measures as.
struct IconDownload {
  // The status of the final response, after redirects.
  int StatusCode = 0;
  // The body under the core's body cap; read only for a status in 200..299, else empty.
  std::string Bytes;
  // What Bytes measure as, named as an icon's Format ("png", "jpg", "svg", ...), with the
  // dimensions of the image header (9999 by 9999 for SVG); empty and zero when the body was not
  // read or is no image that the core can measure.
  std::string Format;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

}  // namespace tessaron
