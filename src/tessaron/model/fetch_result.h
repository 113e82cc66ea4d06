#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "tessaron/model/icon.h"

namespace tessaron {

// What became of one candidate of a discovery (or of the manifest that was to give some).
struct CandidateOutcome {
  std::string URL;
  // Empty when the candidate became an icon; else why it was dropped, one of drop_reason.
  std::string Reason;

  bool operator==(const CandidateOutcome&) const = default;
};

// The outcome of looking up a site's icons. Both parts travel together: a failed discovery
// carries its error and normally no icons; a site without icons is an empty list and no error.
struct FetchResult {
  std::vector<Icon> icons;
  std::optional<platform::Error> error;
  // Every candidate in candidate order: the page's (or the default ones), then the manifest's,
  // with an entry for a manifest that could not be read in their place. Empty for a failed
  // discovery and for a result stored without them.
  std::vector<CandidateOutcome> candidates{};
};

}  // namespace tessaron
