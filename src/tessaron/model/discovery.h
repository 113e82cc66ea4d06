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

// The IP address of the client a lookup is made for, as text ("" when unknown), read only when
// a new discovery is to be counted for it: a lookup that a cache answers never reads it, and
// reading it (the peer's address, a proxy's header) costs more than such an answer. It is called
// while the lookup is awaited, perhaps on another thread. Empty: no client is known.
using ClientReader = std::function<std::string()>;

// A discovery on behalf of a client (`client`): where the core limits new discoveries, it counts
// this one for that client, and it may refuse it with an error of kind kSiteLimited or
// kClientLimited (model/discovery_limit.h) without discovering.
using ClientDiscovery =
    std::function<boost::asio::awaitable<FetchResult>(SiteURL site, ClientReader client)>;

}  // namespace tessaron
