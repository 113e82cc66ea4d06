#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace platform::http {

// Serves one request. Handlers are coroutines; the writer and the request outlive the call.
// Store a plain function that returns the awaitable of a coroutine *function* taking its state
// by value: coroutine lambdas with captures are unsafe under g++ 12.
using Handler = std::function<boost::asio::awaitable<void>(ResponseWriter&, Request&)>;

}  // namespace platform::http
