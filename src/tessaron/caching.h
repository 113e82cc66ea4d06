#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cache/group.h"
#include "platform/error/error.h"
#include "tessaron/model/fetch_result.h"
#include "tessaron/model/icon.h"
#include "tessaron/model/site_url.h"
#include "tessaron/options.h"

namespace tessaron {

// The call context of a cache load: it carries the site to the loader, which never reads it
// back out of the key.
struct SiteURLKey {
  static constexpr const char* kName = "siteURL";
  SiteURL site;
  // When the lookup was made: the cache key holds its local date.
  std::chrono::system_clock::time_point at{};
};

// One stored discovery: the icons in discovery order, image bytes included, an error text
// that is always empty (failures are never stored), and what became of each candidate. Kept
// decoded; it counts for the length of its JSON text, so the byte bound is the same as for
// stored JSON.
struct result {
  std::vector<Icon> Icons;
  std::string Error;
  std::vector<CandidateOutcome> Candidates{};
};

// The JSON text of `r`: {"Icons":[...],"Error":""} with each icon in its full JSON form,
// followed by "Candidates":[{"url":...,"reason":...},...] when there are any.
std::string resultJSON(const result& r);

// resultJSON(r).size(), without making the base64 form of any image: what a stored result
// counts for against the cache's byte bound.
std::int64_t resultJSONSize(const result& r);

// Reads back what resultJSON writes for a stored discovery: every icon field, image bytes
// included, with "error" null and "Error" empty, and the candidates (none in a value stored
// before they were kept). Anything else (other keys or types, invalid
// base64, a byte count that does not match the image bytes, a failure) is an error: such a
// value was not written by this version.
std::expected<result, platform::Error> resultFromJSON(std::string_view json);

class IconCache : public platform::cache::Group<result, SiteURLKey> {
 public:
  using Group::Group;
};

// Counters of the result cache, in this order.
struct IconCacheStats {
  std::int64_t Bytes = 0;
  std::int64_t Items = 0;
  std::int64_t Gets = 0;
  std::int64_t Hits = 0;
  std::int64_t Evictions = 0;
};

// Turns the result cache on with a bound of `size` MiB (nothing is kept when it is 0 or less;
// concurrent misses still share one discovery).
std::shared_ptr<const Option> WithCache(std::int64_t size);

// The key of `siteURL` on the local date of `now`: "%d-%02d-%02d-%s".
std::string cacheKey(std::chrono::system_clock::time_point now, std::string_view siteURL);

}  // namespace tessaron
