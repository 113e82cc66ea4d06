#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>

#include "pelorid/server/server.h"
#include "platform/http/handler.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace pelorid {

// The one shape of every route's handler: it answers request `r` on `w` from the server record
// `srv`. `srv`, `w` and `r` outlive the call. As with platform::http::Handler, store a plain
// function that returns the awaitable of a coroutine function taking its state by value.
using RouteHandler = std::function<boost::asio::awaitable<void>(
    const server& srv, platform::http::ResponseWriter& w, platform::http::Request& r)>;

// `handler` serving with `srv`, as the HTTP layer takes handlers. The result keeps `srv` (and
// its copy of `handler`) alive for as long as it lives.
platform::http::Handler bindRoute(std::shared_ptr<const server> srv, RouteHandler handler);

}  // namespace pelorid
