#pragma once

#include <string>
#include <string_view>

namespace platform::http {

// Guesses a MIME type from at most the first 512 bytes of `data`, following the
// WHATWG MIME sniffing rules: "text/html; charset=utf-8", "image/png", ... and
// "text/plain; charset=utf-8" or "application/octet-stream" when nothing matches.
std::string DetectContentType(std::string_view data);

}  // namespace platform::http
