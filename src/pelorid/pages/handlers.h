#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "pelorid/server/route_handler.h"
#include "pelorid/server/server.h"
#include "platform/error/error.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace pelorid {

// Behind pattern "/": the index page (200) for "/" or an empty path, the not-found page (404)
// for every other path. Neither carries "Cache-Control".
boost::asio::awaitable<void> indexHandler(const server& srv, platform::http::ResponseWriter& w,
                                          platform::http::Request& r);

// Behind "/icons": the icons page of the site named by "url". 400 for a site outside the demo
// list, a redirect to "/" without a site, 404 when discovery fails or finds no icon, else 200
// with "Cache-Control" from `srv.cacheDuration`.
boost::asio::awaitable<void> iconsHandler(const server& srv, platform::http::ResponseWriter& w,
                                          platform::http::Request& r);

// The handler of static file `name` of assetFS() (from disk as `srv.perRequest` says at each
// request), announced as cacheable for `maxAge`; its route is "/" + name.
RouteHandler serveAsset(std::string name, std::chrono::nanoseconds maxAge);

// A template or asset that cannot be had ends the request without an answer: the connection
// closes and standard error gets one line naming the request, its client and `why`.
void abandonRequest(platform::http::ResponseWriter& w, const platform::http::Request& r,
                    const platform::Error& why);

}  // namespace pelorid
