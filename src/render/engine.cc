#include "render/engine.h"

#include "render/encode_internal.h"
#include "render/fit_internal.h"
#include "render/theme.h"

namespace render {

std::expected<Rendered, platform::Error> RenderIcon(std::string_view source, const Job& job) {
  auto fitted = internal::DecodeFitted(source, job.kind, job.size);
  if (!fitted) return std::unexpected(std::move(fitted.error()));
  Pixels pixels = std::move(*fitted);
  if (NeedsPlate(pixels, job.theme)) {
    // Drawn again from the source at the smaller edge, so the plate costs no second resampling.
    auto inner = internal::DecodeFitted(source, job.kind, PlateInsetEdge(job.size));
    if (!inner) return std::unexpected(std::move(inner.error()));
    pixels = OnPlate(*inner, job.size, job.theme);
  }
  auto bytes = internal::Encode(pixels, job.output);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return Rendered{std::move(*bytes), std::string(ContentType(job.output)), job.size, job.size};
}

}  // namespace render
