#pragma once

#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace tessaron {

// The drop reason of a candidate whose fetch (Get or GetBodyBytes) failed with `error`, by the
// fetch outcome that the metrics count too: "timeout", "too large", "refused by address
// guard", "too many redirects" or "connection failed".
std::string dropReasonForFetch(const platform::Error& error);

// The drop reason of a candidate whose body was read but is no image that can be measured:
// "http status N" when the server answered with an HTTP error (the body was tested as an image
// all the same), else "not an image" when the body is text or declared as some other kind of
// document, else "unrecognised image format".
std::string dropReasonForBody(int statusCode, std::string_view contentType, std::string_view body);

}  // namespace tessaron
