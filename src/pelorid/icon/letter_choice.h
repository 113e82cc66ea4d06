#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lettericon/color.h"
#include "pelorid/server/server.h"
#include "platform/image/image.h"
#include "tessaron/model/site_url.h"
#include "tessaron/tessaron.h"

namespace pelorid {

// What "/icon" draws for a site without a fitting icon, the redirect and the ready-made form
// alike.

// The letter that stands for `site` as it was read for discovery; "" for one that does not
// parse.
std::string siteLetter(const tessaron::SiteURL& site);

// The main colour of the finder's icons, the opt-in formats taking part only when `optedIn`
// names them. Decoding an icon and weighing its pixels can take a while for a large image, so
// it runs on the work threads (onWorkThreads). `finder` must outlive the call.
boost::asio::awaitable<std::optional<platform::image::Rgba>> siteColor(
    const server& srv, const tessaron::IconFinder& finder, std::vector<std::string> optedIn);

// The background of the letter icon: the site's own colour `found` (made opaque) wins over
// `fallbackColor`, the request's "fallback_icon_color", when that is well formed; none when
// neither gives one.
std::optional<lettericon::Color> letterColor(std::optional<platform::image::Rgba> found,
                                             std::string_view fallbackColor);

}  // namespace pelorid
