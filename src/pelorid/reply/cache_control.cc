#include "pelorid/reply/cache_control.h"

#include <string>

namespace pelorid {

void addCacheControl(platform::http::ResponseWriter& w, std::chrono::nanoseconds duration) {
  // duration_cast truncates toward zero, for negative durations too.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  w.header().Add("Cache-Control", "max-age=" + std::to_string(seconds));
}

}  // namespace pelorid
