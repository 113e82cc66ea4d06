#include "pelorid/server/route_handler.h"

#include <utility>

namespace pelorid {

platform::http::Handler bindRoute(std::shared_ptr<const server> srv, RouteHandler handler) {
  return [srv = std::move(srv), handler = std::move(handler)](platform::http::ResponseWriter& w,
                                                              platform::http::Request& r) {
    return handler(*srv, w, r);
  };
}

}  // namespace pelorid
