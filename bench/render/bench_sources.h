#pragma once

// The sources the render benchmarks draw: a 512 px PNG logo, a four-entry ICO, a 512 px JPEG
// and a plain SVG logo.

#include <string>

#include "render/protocol/job.h"

namespace render_bench {

struct Source {
  std::string bytes;
  render::SourceKind kind;
};

// 0: "png512", 1: "ico", 2: "jpeg512", 3: "svg"; made once.
const Source& SourceFor(int which);
inline constexpr const char* kSourceNames[] = {"png512", "ico", "jpeg512", "svg"};

}  // namespace render_bench
