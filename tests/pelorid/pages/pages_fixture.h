#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelorid/server/server.h"
#include "platform/http/router.h"
#include "platform/log/line_logger.h"
#include "support/captured_log.h"
#include "support/response_recorder.h"
#include "tessaron/model/icon.h"

namespace test_support {

// Sites the fake discovery knows, by the host in the normalised site URL:
//   "icons.example" (any port, path): kFixtureIcons, largest first
//   "hostile.example": icons whose URLs a hostile page could declare
//   "empty.example": no icons
//   "broken.example": the error "tessaron: could not parse html"
// Any other site: no icons.
inline constexpr std::string_view kDiscoveryError = "tessaron: could not parse html";

// Three icons: 180x180 png, 57x57 png, 32x32 ico, with URLs under `base` ("http://host:port").
std::vector<tessaron::Icon> FixtureIcons(std::string_view base = "http://icons.example");

// A server record like start-up builds it (720h, 500 px, HOST_ONLY_DOMAINS unset), whose core
// discovers with the fake above. `iconBase` is where the "icons.example" icons live.
std::shared_ptr<pelorid::server> NewFixtureServer(std::vector<std::string> demoSites = {},
                                                  std::string iconBase = "http://icons.example");

// Registers the browse-page routes of the route table on `router`, in its order, serving with
// `srv`, whose pages then log to `log`.
void RegisterBrowseRoutes(platform::http::Router& router, std::shared_ptr<pelorid::server> srv,
                          platform::log::LineLogger& log);

// The service log's prefix and flags, for a CapturedLog that stands in for it.
inline constexpr char kServiceLogPrefix[] = "server: ";
inline constexpr unsigned kServiceLogFlags =
    platform::log::LineLogger::kDate | platform::log::LineLogger::kTime;

struct Answer {
  int code = 0;
  platform::http::Header header;
  std::string body;
  bool aborted = false;
};

// Runs `method target` through `router` without sockets.
Answer Fetch(const platform::http::Router& router, std::string_view target,
             std::string_view method = "GET",
             std::vector<std::pair<std::string, std::string>> headers = {});

// How often `needle` occurs in `text`.
int Count(std::string_view text, std::string_view needle);

}  // namespace test_support
