#include "pelorid/reply/not_modified.h"

#include "platform/http/entity_tag.h"

namespace pelorid {

bool notModified(const platform::http::Request& r, std::string_view etag) {
  return (r.method == "GET" || r.method == "HEAD") &&
         platform::http::NoneMatchHolds(r.header.Get("If-None-Match"), etag);
}

}  // namespace pelorid
