#pragma once

#include <memory>

#include "tessaron/model/discovery.h"
#include "tessaron/options.h"

namespace tessaron {

class Fetcher;

// The one discovery of a site that a Tessaron runs on a miss, read top to bottom in
// site_discovery.cc: moved to the discovery executor when `settings` name one, told to the
// discovery observer while it runs, then the pipeline through `fetcher` (or the stand-in of
// WithDiscoveryForTest). A site that does not parse fails with the URL parser's error before
// anything is fetched. The function keeps what it needs alive; safe for concurrent calls.
Discovery siteDiscovery(std::shared_ptr<const Fetcher> fetcher, const Settings& settings);

}  // namespace tessaron
