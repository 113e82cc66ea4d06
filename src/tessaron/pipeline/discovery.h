#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/url/url.h"
#include "tessaron/model/fetch_result.h"
#include "tessaron/model/icon.h"

namespace tessaron {

class Fetcher;

// The discovery pipeline for a normalised site URL: the page's candidates (or, when the page
// cannot be read for any reason, the three default icon URLs), all downloaded and measured,
// the broken ones dropped, the rest sorted largest first. Fails only when no candidate list can
// be made: the page does not parse as HTML. A site none of whose candidates is usable gives an
// empty list and no error. Every request goes through `fetcher`; with `discardImageBytes` the
// icons keep no image bytes. With `manifestIcons` the icons of the page's web app manifest are
// candidates too, after the page's. The result lists every candidate in order with why it was
// dropped, if it was.
boost::asio::awaitable<FetchResult> fetchIcons(std::shared_ptr<const Fetcher> fetcher,
                                               platform::url::Url siteURL,
                                               bool discardImageBytes = false,
                                               bool manifestIcons = false);
// fetchIcons of a site URL text; fails with the URL parser's error when it does not parse.
boost::asio::awaitable<FetchResult> fetchIcons(std::shared_ptr<const Fetcher> fetcher,
                                               std::string siteURL, bool discardImageBytes = false,
                                               bool manifestIcons = false);

// The icons, in order, that have no error and are wider and taller than one pixel.
std::vector<Icon> rejectBrokenIcons(std::vector<Icon> icons);

}  // namespace tessaron
