#pragma once

#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace platform::http {

// The reason phrase of a status code ("Not Found"), or "" when unknown.
std::string_view StatusText(int code);

// Answers `code` with `message` and a line end as plain text, "nosniff".
void Error(ResponseWriter& w, std::string_view message, int code);

// Answers 404 "404 page not found".
void NotFound(ResponseWriter& w);

// Answers `code` with "Location: url". A relative `url` is resolved against the request path.
// GET gets a short HTML body naming the target; HEAD gets only its content type.
void Redirect(ResponseWriter& w, const Request& r, std::string_view url, int code);

// Replaces CR, LF and NUL with spaces, so a value cannot split or end a header.
std::string SanitizeHeaderValue(std::string_view value);

}  // namespace platform::http
