#pragma once

#include <expected>
#include <memory>
#include <string>

#include "pelorid/server/server.h"
#include "platform/error/error.h"
#include "platform/http/handler.h"
#include "platform/http/router.h"

namespace pelorid {

// Registers `handler` on `path`, measured under that pattern. Fails when the pattern is taken.
std::expected<void, platform::Error> registerHandler(platform::http::Router& router,
                                                     const std::string& path,
                                                     platform::http::Handler handler);

// Registers the route table, in its order, for `srv`, which must outlive the router.
std::expected<void, platform::Error> registerRoutes(platform::http::Router& router,
                                                    std::shared_ptr<const server> srv,
                                                    bool browsePages);

}  // namespace pelorid
