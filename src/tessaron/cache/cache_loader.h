#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>

#include "platform/cache/group.h"
#include "platform/error/error.h"
#include "tessaron/cache/cache_key.h"
#include "tessaron/cache/stored_result.h"
#include "tessaron/model/discovery.h"

namespace tessaron {

class Logger;
class SharedCache;

// What a miss of the in-process result cache runs, top to bottom: with the shared level, the
// result another instance stored there, or one discovery across the fleet that is stored there
// too; without it, one discovery here. Either discovery is made on behalf of the client whose
// lookup runs the load (`context.client`). Immutable; safe for concurrent use.
class CacheLoader {
 public:
  // `shared` may be null (no shared level); failures of the shared level go to `log`.
  CacheLoader(std::shared_ptr<const SharedCache> shared, ClientDiscovery discover,
              std::shared_ptr<Logger> log);

  // The result for the in-process key `key` of `context.site`, sized for the in-process level's
  // byte bound; or the discovery's error (a limit's refusal included), which is never stored.
  // Resumes on the caller's executor; the loader must outlive the returned coroutine.
  boost::asio::awaitable<std::expected<platform::cache::Sized<result>, platform::Error>>
  generatorFunc(SiteURLKey context, std::string key) const;

 private:
  std::shared_ptr<const SharedCache> shared_;
  ClientDiscovery discover_;
  std::shared_ptr<Logger> log_;
};

}  // namespace tessaron
