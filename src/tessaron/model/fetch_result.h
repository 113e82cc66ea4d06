#pragma once

#include <optional>
#include <vector>

#include "platform/error/error.h"
#include "tessaron/model/icon.h"

namespace tessaron {

// The outcome of looking up a site's icons. Both parts travel together: a failed discovery
// carries its error and normally no icons; a site without icons is an empty list and no error.
struct FetchResult {
  std::vector<Icon> icons;
  std::optional<platform::Error> error;
};

}  // namespace tessaron
