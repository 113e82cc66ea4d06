#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/error/error.h"

namespace tessaron {

class Fetcher;

// fetchManifestIcons: downloads the web app manifest at `manifestURL` through `fetcher`, with
// the same host check, time limit, redirect check, fetch log and body cap as any page, and
// returns manifestIconURLs of its body, resolved against the URL the redirects led to. Fails
// on a failed fetch, a final status outside 200..299, a body at the cap, and a body that
// manifestIconURLs rejects.
boost::asio::awaitable<std::expected<std::vector<std::string>, platform::Error>> fetchManifestIcons(
    std::shared_ptr<const Fetcher> fetcher, std::string manifestURL);

}  // namespace tessaron
