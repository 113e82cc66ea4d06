#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>

#include "tessaron/model/fetch_result.h"
#include "tessaron/model/site_url.h"

namespace tessaron {

// How the core finds the icons of a site (as the finder normalised it) when no cache holds
// them: what was found, or why it failed. Implementations are coroutine functions taking their
// arguments by value, safe for concurrent calls.
using Discovery = std::function<boost::asio::awaitable<FetchResult>(SiteURL site)>;

}  // namespace tessaron
