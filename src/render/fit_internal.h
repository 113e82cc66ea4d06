#pragma once

#include <expected>
#include <string_view>

#include "platform/error/error.h"
#include "render/pixels.h"
#include "render/protocol/job.h"

namespace render::internal {

// Decodes `source` and fits it inside `box` x `box`: scaled (shrink-on-load where the format
// has it, then Lanczos3 on premultiplied alpha; small sources first enlarged by whole pixels),
// turned to sRGB with alpha (ICC profiles imported, grey and palette expanded), and centred on
// transparency. Needs a started engine.
std::expected<Pixels, platform::Error> DecodeFitted(std::string_view source, SourceKind kind,
                                                    int box);

}  // namespace render::internal
