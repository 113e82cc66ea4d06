#include "pelorid/server/server.h"

namespace pelorid {

tessaron::IconFinder server::newIconFinder() const {
  tessaron::IconFinder finder = tessaron->NewIconFinder();
  if (!hostOnlyDomains.empty()) finder.HostOnlyDomains = hostOnlyDomains;
  return finder;
}

boost::asio::awaitable<void> server::upHandler(platform::http::ResponseWriter& w,
                                               platform::http::Request&) const {
  w.WriteHeader(200);
  (void)w.Write("OK");
  co_return;
}

}  // namespace pelorid
