#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/error/error.h"
#include "tessaron/options.h"

namespace pelorid {

// The option that puts a result cache shared through the Redis server at `redisURL` behind the
// in-process one, with its metrics registered: "pelorid_redis_up" (1 when Redis answered the
// last call, 0 otherwise) and "pelorid_redis_errors_total". The client starts connecting at
// once. Fails when the URL does not parse, without repeating it (it may hold a password).
std::expected<std::shared_ptr<const tessaron::Option>, platform::Error> sharedCacheOption(
    const std::string& redisURL);

}  // namespace pelorid
