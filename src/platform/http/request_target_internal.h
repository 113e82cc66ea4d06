#pragma once

#include "platform/http/request.h"

namespace platform::http::internal {

// Fills `path`, `rawPath` and `rawQuery` of `r` from `r.target` and `r.method`, and sets
// `authority` to the "host:port" of an absolute-form or authority-form (CONNECT) target, or ""
// for origin form. Returns false when the target is malformed: neither "/...", "*", an
// absolute URL nor (for CONNECT) an authority, or holding an invalid percent-escape.
bool ParseRequestTarget(Request& r, std::string& authority);

}  // namespace platform::http::internal
