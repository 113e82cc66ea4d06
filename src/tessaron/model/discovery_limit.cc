#include "tessaron/model/discovery_limit.h"

namespace tessaron {

const platform::ErrorKind kSiteLimited{"site limit"};
const platform::ErrorKind kClientLimited{"client limit"};

bool IsDiscoveryLimit(const platform::Error& error) {
  return error.Is(kSiteLimited) || error.Is(kClientLimited);
}

}  // namespace tessaron
