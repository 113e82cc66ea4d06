#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "pelorid/server/server.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace pelorid {

// Behind "/icon": answers with the icon of site "url" that best fits size range "size"
// (only "formats" accepted), by a 302 redirect to it or, when SERVER_MODE is exactly
// "download", with its bytes. When none fits: "fallback_icon_url" through returnIcon; else 204
// when DISABLE_LETTER_FALLBACK is on; else a 302 to a letter icon in the main colour of the
// site's icons, or "fallback_icon_color" when they give none. Errors: 400 with the JSON error
// envelope for a site outside the demo list, "need url parameter" and "bad size parameter".
// Every answer but an error carries "Cache-Control" with `srv.cacheDuration`, except when a
// discovery limit refused the site's new discovery: the fallback then carries the seconds
// until the limit admits discoveries again. Both settings are read at each request, through
// `srv.perRequest`. With a non-empty "output" the answer is a ready-made image instead
// (readyIcon, ready_icon.h). `srv`, `w` and `r` must outlive the call.
boost::asio::awaitable<void> iconHandler(const server& srv, platform::http::ResponseWriter& w,
                                         platform::http::Request& r);

// Answers with `target`: downloadAndReturn in download mode (`srv.perRequest`), else
// redirectWithCacheControl; either with "Cache-Control" from `maxAge`.
boost::asio::awaitable<void> returnIcon(const server& srv, std::chrono::nanoseconds maxAge,
                                        platform::http::ResponseWriter& w,
                                        const platform::http::Request& r, std::string target);

// Fetches `target` through the core's guarded client (address guard, user agent, time limit,
// redirect policy, fetch log) and, when the upstream status is 2xx and the body (capped at the
// core's body limit) measures as an image, answers 200 with that body, the "Content-Type" of
// its format, "X-Content-Type-Options: nosniff" and, for an SVG, a "Content-Security-Policy"
// that sandboxes it and lets it load nothing. The formats table (tessaron/model/formats.h) gives
// the types; an opt-in format (WebP, AVIF) counts as an image only when the request's "formats"
// names it. Anything else (a failed fetch or body
// read, another status, a body that is no image) answers redirectWithCacheControl(target).
// The answer, either way, carries "Cache-Control" from `maxAge`.
boost::asio::awaitable<void> downloadAndReturn(const server& srv, std::chrono::nanoseconds maxAge,
                                               platform::http::ResponseWriter& w,
                                               const platform::http::Request& r,
                                               std::string target);

// A 302 to `target` with "Cache-Control" from `maxAge`; a relative target is taken relative to
// the request path.
void redirectWithCacheControl(std::chrono::nanoseconds maxAge, platform::http::ResponseWriter& w,
                              const platform::http::Request& r, std::string_view target);

}  // namespace pelorid
