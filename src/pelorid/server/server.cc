#include "pelorid/server/server.h"

namespace pelorid {

tessaron::IconFinder server::newIconFinder() const {
  tessaron::IconFinder finder = tessaron->NewIconFinder();
  if (!hostOnlyDomains.empty()) finder.HostOnlyDomains = hostOnlyDomains;
  return finder;
}

}  // namespace pelorid
