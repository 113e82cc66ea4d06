#include "pelorid/routes/up_handler.h"

namespace pelorid {

boost::asio::awaitable<void> upHandler(const server&, platform::http::ResponseWriter& w,
                                       platform::http::Request&) {
  w.WriteHeader(200);
  (void)w.Write("OK");
  co_return;
}

}  // namespace pelorid
