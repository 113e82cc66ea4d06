#pragma once

#include <boost/asio/awaitable.hpp>

#include "pelorid/server/server.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace pelorid {

// Liveness, behind "/up": 200 "OK" for any method, with no header of its own.
boost::asio::awaitable<void> upHandler(const server& srv, platform::http::ResponseWriter& w,
                                       platform::http::Request& r);

}  // namespace pelorid
