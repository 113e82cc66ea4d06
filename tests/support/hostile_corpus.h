#pragma once

// A corpus of hostile sources for the renderer: SVGs that expand, nest, blur, declare gigantic
// sizes or reach for files and the network, and raster files that bomb, lie or end early.
// The render pool's tests feed them to the helpers, the end-to-end tests serve them from a
// fixture site.

#include <string>
#include <vector>

#include "render/protocol/job.h"

namespace test_support {

struct HostileSource {
  std::string name;
  std::string bytes;
  render::SourceKind kind;
};

// The corpus; the sources that reach for the network name `origin` ("http://127.0.0.1:PORT"),
// so a test can tell that nothing reached it. "CPU-heavy filters" (the fifth) runs until a
// helper's deadline stops it.
std::vector<HostileSource> HostileCorpus(const std::string& origin);

}  // namespace test_support
