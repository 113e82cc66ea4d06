#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/template/value.h"
#include "tessaron/model/fetch_result.h"
#include "tessaron/model/icon.h"

namespace pelorid {

// The data of one page rendering. The templates read the fields and the operations by name.
struct pageInfo {
  std::string URL;  // the site as the client gave it
  std::vector<tessaron::Icon> Icons;
  std::optional<platform::Error> Error;  // shown on the page when present
  std::vector<std::string> DemoSites;
  // The candidates that did not become icons, shown when the client asked why ("explain").
  std::vector<tessaron::CandidateOutcome> Dropped;

  // The host part (with its port) of URL read as a URL; URL itself when it has none, as a
  // bare "example.com" has not.
  std::string Host() const;
  // The URL of the first icon; "" when there are none.
  std::string Best() const;
  std::vector<std::string> ExampleSites() const { return DemoSites; }
  // The first demo site; without demo sites, kDefaultSite.
  std::string DefaultURL() const;
  // URL itself (untrimmed) when it holds anything besides white space; else DefaultURL().
  std::string FormURL() const;
};

// The site the search form offers when no demo sites are configured.
inline constexpr const char* kDefaultSite = "wikipedia.org";

// `page` as template data: the fields URL, Icons (records with URL, Width, Height, Format,
// Bytes and Sha1sum), Error (its message, or null), DemoSites and Dropped (records with URL
// and Reason), and the operations above.
platform::tmpl::Value pageValue(pageInfo page);

// `icon` as template data.
platform::tmpl::Value iconValue(const tessaron::Icon& icon);

}  // namespace pelorid
