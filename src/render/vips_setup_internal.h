#pragma once

namespace render::internal {

// True once StartEngine succeeded; whether it allowed SVG.
bool EngineStarted();
bool SvgAllowed();

}  // namespace render::internal
