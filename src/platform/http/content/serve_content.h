#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace platform::http {

// Answers `r` with `content`, the whole of the resource called `name`:
// - "Content-Type", unless the handler set one, from the extension of `name`
//   (TypeByExtension), else sniffed from the content (DetectContentType);
// - "Last-Modified" from `modtime`, unless `modtime` is unknown: the epoch, as a
//   default-constructed time point is;
// - conditional requests on `modtime` (If-Modified-Since, If-Unmodified-Since, If-Range;
//   If-Match and If-None-Match know no entity tags): 304 for GET and HEAD, else 412;
//   without a known `modtime` the date conditions are ignored;
// - single and multiple byte ranges (206, "multipart/byteranges" for several), 416 for a
//   malformed range or one that lies wholly beyond the end, and "Accept-Ranges: bytes";
// - HEAD: the same head, no body.
// Call once per request, before anything was written.
void ServeContent(ResponseWriter& w, const Request& r, std::string_view name,
                  std::chrono::system_clock::time_point modtime, std::string_view content);

// The MIME type of the file extension `ext` (with its dot: ".css"): a built-in table for the
// web's common types (".css" gives "text/css; charset=utf-8", ".svg" "image/svg+xml", ".png"
// "image/png", ...), then the system's tables (shared-mime-info globs2, else mime.types), read
// once; "text/" types get "; charset=utf-8". Tries `ext` as given, then in lower case. "" when
// no table knows it. Thread-safe.
std::string TypeByExtension(std::string_view ext);

// Formats `t` as an HTTP date in UTC: "Mon, 02 Jan 2006 15:04:05 GMT".
std::string FormatHTTPDate(std::chrono::system_clock::time_point t);

// Parses the three date formats HTTP allows: IMF-fixdate ("Mon, 02 Jan 2006 15:04:05 GMT"),
// RFC 850 ("Monday, 02-Jan-06 15:04:05 GMT") and asctime ("Mon Jan  2 15:04:05 2006").
std::optional<std::chrono::system_clock::time_point> ParseHTTPDate(std::string_view text);

}  // namespace platform::http
