#pragma once

#include <boost/asio/awaitable.hpp>

#include "pelorid/render_cache/render_cache.h"
#include "pelorid/server/server.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace pelorid {

// Serves "/lettericons/" for every method: draws the icon that the request path names
// (letter, size and colour, PNG or SVG) with "Cache-Control" for 365 days and a strong "Etag",
// or answers 400 with the JSON error envelope when the path is not in the letter-icon syntax.
// A GET or HEAD whose If-None-Match names the tag gets 304 without a body. The query is not
// looked at. Rendered icons are kept in `srv.letterIcons`; one that is not there is drawn on
// `srv.workExecutor`'s threads (inline without them), never on the caller's.
boost::asio::awaitable<void> lettericonHandler(const server& srv, platform::http::ResponseWriter& w,
                                               platform::http::Request& r);

// The work of lettericonHandler with a cache of the caller's, drawing inline; runs to
// completion.
void serveLetterIcon(platform::http::ResponseWriter& w, const platform::http::Request& r,
                     RenderCache& cache);

}  // namespace pelorid
