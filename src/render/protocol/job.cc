#include "render/protocol/job.h"

namespace render {

std::string_view ContentType(Output output) {
  return output == Output::kWebp ? "image/webp" : "image/png";
}

std::optional<Output> OutputFromName(std::string_view name) {
  if (name == "png") return Output::kPng;
  if (name == "webp") return Output::kWebp;
  return std::nullopt;
}

std::optional<Theme> ThemeFromName(std::string_view name) {
  if (name == "dark") return Theme::kDark;
  if (name == "light") return Theme::kLight;
  return std::nullopt;
}

SourceKind SourceKindOf(std::string_view format) {
  return format == "svg" ? SourceKind::kSvg : SourceKind::kRaster;
}

}  // namespace render
