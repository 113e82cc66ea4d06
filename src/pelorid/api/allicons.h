#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>
#include <vector>

#include "pelorid/server/server.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "tessaron/model/fetch_result.h"
#include "tessaron/model/icon.h"

namespace pelorid {

// Behind "/allicons.json": every icon the core finds for the site named by "url", as the
// icon-list envelope with "Cache-Control" from srv.cacheDuration. Errors carry the error
// envelope and no "Cache-Control": 400 for a site outside the demo list or a missing "url"
// ("need url query parameter"), 404 with the core's message when discovery fails. A non-empty
// "formats" parameter, split at ",", replaces the default formats. With "explain" exactly
// "true", the envelope also lists, after "icons", the candidates that did not become icons.
boost::asio::awaitable<void> alliconsHandler(const server& srv, platform::http::ResponseWriter& w,
                                             platform::http::Request& r);

// Answers 200 with {"url": url, "icons": [...]}: each icon in its JSON form without its image
// bytes, in the given order; no icons give "[]". `icons` is left as it is. With `dropped`,
// "dropped": [{"url": ..., "reason": ...}, ...] follows "icons", in the given order.
void writeAPIIcons(platform::http::ResponseWriter& w, std::string_view url,
                   const std::vector<tessaron::Icon>& icons,
                   const std::vector<tessaron::CandidateOutcome>* dropped = nullptr);

}  // namespace pelorid
