#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tessaron/model/discovery.h"
#include "tessaron/model/site_url.h"

namespace tessaron {

// The call context of a cache load: it carries the site to the loader, which never reads it
// back out of the key.
struct SiteURLKey {
  static constexpr const char* kName = "siteURL";
  SiteURL site;
  // When the lookup was made: the cache key holds its local date.
  std::chrono::system_clock::time_point at{};
  // The client whose lookup runs the load: a new discovery is counted against its limit.
  ClientReader client{};
};

// The key of `siteURL` on the local date of `now`: "%d-%02d-%02d-%s". Thread-safe.
std::string cacheKey(std::chrono::system_clock::time_point now, std::string_view siteURL);

}  // namespace tessaron
