#pragma once

#include <expected>
#include <functional>
#include <memory>

#include "platform/error/error.h"
#include "platform/redis/url.h"
#include "tessaron/options.h"

namespace platform::redis {
class Client;
}

namespace pelorid {

// The one Redis client of the process, shared by the second level of the result cache and the
// discovery limits, and what each of them tells of a failed call.
struct SharedRedis {
  std::shared_ptr<platform::redis::Client> client;  // never null
  // Counts one failed call (or a stored value that did not decode). Any thread.
  std::function<void()> onFailure;
};

// A client of the Redis server at `redis`, with its metrics registered: "pelorid_redis_up" (1
// when Redis answered the last call, 0 otherwise) and "pelorid_redis_errors_total". It starts
// connecting at once. Fails when the metrics cannot be registered (their names are taken).
std::expected<SharedRedis, platform::Error> connectSharedRedis(platform::redis::Endpoint redis);

// The option that puts a result cache shared through `redis` behind the in-process one.
std::shared_ptr<const tessaron::Option> sharedCacheOption(const SharedRedis& redis);

}  // namespace pelorid
