#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>

#include "tessaron/model/fetch_result.h"
#include "tessaron/model/site_url.h"

namespace tessaron {

// How the core finds the icons of a site (as the finder normalised it) when no cache holds
// them: what was found, or why it failed. Implementations are coroutine functions taking their
// arguments by value, safe for concurrent calls.
using Discovery = std::function<boost::asio::awaitable<FetchResult>(SiteURL site)>;

// A discovery on behalf of a client (its IP address as text, "" when unknown): where the core
// limits new discoveries, it counts this one for that client, and it may refuse it with an
// error of kind kSiteLimited or kClientLimited (model/discovery_limit.h) without discovering.
using ClientDiscovery =
    std::function<boost::asio::awaitable<FetchResult>(SiteURL site, std::string client)>;

}  // namespace tessaron
