#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::json {
class Writer;
}

namespace tessaron {

// One measured candidate icon. Icons are never changed after their download, so copies share
// the downloaded bytes instead of duplicating them.
struct Icon {
  std::string URL;                               // absolute URL the icon was downloaded from
  std::int64_t Width = 0;                        // pixels; 9999 for SVG
  std::int64_t Height = 0;                       // pixels; 9999 for SVG
  std::string Format;                            // a name of the formats table (formats.h)
  std::int64_t Bytes = 0;                        // length of the downloaded body
  std::optional<platform::Error> Error;          // why the download or the analysis failed
  std::string Sha1sum;                           // 40 lowercase hexadecimal digits
  std::shared_ptr<const std::string> ImageData;  // the downloaded body; null when not kept

  // The downloaded body, empty when none is kept.
  std::string_view imageBytes() const {
    return ImageData ? std::string_view(*ImageData) : std::string_view();
  }
};

// Writes the JSON object form of `icon`: "url", "width", "height", "format", "bytes", "error"
// (null when there is none, else its message), "sha1sum" and, only when there are image bytes,
// "ImageData" as base64.
void WriteJSON(platform::json::Writer& w, const Icon& icon);

}  // namespace tessaron
