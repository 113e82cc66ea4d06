#pragma once

#include <boost/asio/awaitable.hpp>

#include "pelorid/server/server.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "tessaron/model/site_url.h"
#include "tessaron/model/size_range.h"

namespace pelorid {

// The most of a site's icons one ready-made answer tries to render before it falls back: each
// render of a hostile source may cost a helper's deadline of CPU.
inline constexpr int kMaxReadySourcesTried = 3;

// "/icon" with "output" ("png" or "webp"), once "url" and "size" were read: answers with an
// image of exactly P x P pixels, P being the range's perfect size, made from the best source
// for P (tessaron::IconFinder::ReadySources among "formats", every readable format when the
// request names none), else "fallback_icon_url" downloaded through the guarded client, else the
// letter icon in the colour of the redirect form, drawn at P; or 204 when
// DISABLE_LETTER_FALLBACK is on. A source that cannot be downloaded or rendered gives way to
// the next. "theme" ("dark" or "light") puts an icon that would nearly vanish on such a page on
// a contrasting plate. SERVER_MODE plays no part.
//
// The image goes out with its "Content-Type", "X-Content-Type-Options: nosniff", "Cache-Control"
// from `srv.cacheDuration` and a strong "Etag"; a GET or HEAD whose If-None-Match names the
// tag gets 304. Answers are kept in `srv.readyIcons` under everything that changes them, and
// concurrent requests for one share one making; a cached answer is never limited. When a
// discovery limit refused the site's new discovery, the fallback drawn instead carries
// "Cache-Control" with the seconds until the limit admits discoveries again and is not kept.
// Errors: 400 with the JSON error envelope for an "output" or "theme" of another name ("bad output
// parameter", "bad theme parameter") or a P outside 1..render::kMaxEdge ("bad size parameter"); 503
// with "Retry-After" and the envelope when the render queue is full or the service renders nothing
// (no pool). Rendering happens in `srv.renders`' helpers, the letter and the colour on the work
// threads: nothing heavy on the caller's thread. `srv`, `w` and `r` must outlive the call.
boost::asio::awaitable<void> readyIcon(const server& srv, platform::http::ResponseWriter& w,
                                       const platform::http::Request& r, tessaron::SiteURL site,
                                       tessaron::SizeRange range);

}  // namespace pelorid
