#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pelorid/server/server.h"
#include "platform/http/handler.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "platform/log/line_logger.h"

namespace pelorid {

// Behind pattern "/": the index page (200) for "/" or an empty path, the not-found page (404)
// for every other path. Neither carries "Cache-Control". `srv` and `log` must outlive the call.
boost::asio::awaitable<void> indexHandler(const server& srv, platform::log::LineLogger& log,
                                          platform::http::ResponseWriter& w,
                                          platform::http::Request& r);

// Behind "/icons": the icons page of the site named by "url". 400 for a site outside the demo
// list, a redirect to "/" without a site, 404 when discovery fails or finds no icon, else 200
// with "Cache-Control" from `srv.cacheDuration`. `srv` and `log` must outlive the call.
boost::asio::awaitable<void> iconsHandler(const server& srv, platform::log::LineLogger& log,
                                          platform::http::ResponseWriter& w,
                                          platform::http::Request& r);

// The handler of static file `name` of assetFS(), announced as cacheable for `maxAge`; its
// route is "/" + name.
platform::http::Handler serveAsset(std::string name, std::chrono::nanoseconds maxAge);

// The browse-page routes in the order of the route table: "/", "/icons", "/pico.min.css",
// "/site.css", "/icon.svg", "/favicon.ico", "/apple-touch-icon.png". The handlers keep `srv`
// alive; `log` must outlive them.
std::vector<std::pair<std::string, platform::http::Handler>> browseRoutes(
    std::shared_ptr<const server> srv, platform::log::LineLogger& log);

// A template or asset that cannot be had ends the request without an answer: the connection
// closes and standard error gets one line naming the request and `why`.
void abandonRequest(platform::http::ResponseWriter& w, const platform::http::Request& r,
                    const platform::Error& why);

}  // namespace pelorid
