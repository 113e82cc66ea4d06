#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>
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

// What a lookup of a site's icons found.
struct FoundIcons {
  std::vector<Icon> icons;
  // Every candidate in candidate order: the page's (or the default ones), then the manifest's,
  // with an entry for a manifest that could not be read in their place. Empty for a result
  // stored without them.
  std::vector<CandidateOutcome> candidates{};
};

// The outcome of looking up a site's icons: what was found, or why the lookup failed. A site
// without icons is an empty list, not an error.
using FetchResult = std::expected<FoundIcons, platform::Error>;

// A site's icons as the core keeps them once found: shared with the result cache and between
// the finders that ask for the site, never copied.
struct KeptIcons {
  std::shared_ptr<const std::vector<Icon>> icons;                   // never null
  std::shared_ptr<const std::vector<CandidateOutcome>> candidates;  // never null
};
using KeptResult = std::expected<KeptIcons, platform::Error>;

// `found` in the kept form.
inline KeptResult Keep(FetchResult found) {
  if (!found) return std::unexpected(std::move(found.error()));
  return KeptIcons{
      std::make_shared<const std::vector<Icon>>(std::move(found->icons)),
      std::make_shared<const std::vector<CandidateOutcome>>(std::move(found->candidates))};
}

}  // namespace tessaron
