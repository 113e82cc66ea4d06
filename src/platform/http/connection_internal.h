#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>

#include "platform/http/handler.h"

namespace platform::http::internal {

// Serves HTTP/1.x requests from `socket` one after another (pipelined ones in order) until the
// peer leaves, an answer closes the connection, the handler aborts or a request is refused.
// Each answer is buffered and sent after the handler returns. An exception from the handler
// propagates to the caller, which logs it; the socket closes as the coroutine ends.
// `remote_addr` ("ip:port") is handed to every request.
boost::asio::awaitable<void> ServeConnection(boost::asio::ip::tcp::socket socket,
                                             std::shared_ptr<const Handler> handler,
                                             std::string remote_addr);

}  // namespace platform::http::internal
