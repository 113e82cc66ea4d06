#pragma once

#include <expected>
#include <memory>

#include "platform/error/error.h"
#include "platform/redis/url.h"
#include "tessaron/options.h"

namespace pelorid {

// The option that puts a result cache shared through the Redis server at `redis` behind the
// in-process one, with its metrics registered: "pelorid_redis_up" (1 when Redis answered the
// last call, 0 otherwise) and "pelorid_redis_errors_total". The client starts connecting at
// once. Fails when the metrics cannot be registered (their names are taken).
std::expected<std::shared_ptr<const tessaron::Option>, platform::Error> sharedCacheOption(
    platform::redis::Endpoint redis);

}  // namespace pelorid
