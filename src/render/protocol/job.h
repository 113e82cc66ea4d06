#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace render {

// The encoding of a rendered icon.
enum class Output { kPng, kWebp };

// The page an icon is shown on, for the legibility plate; kNone never adds one.
enum class Theme { kNone, kDark, kLight };

// How the source bytes are read. kRaster: the image registry names the format from the bytes
// (PNG, JPEG, GIF, WebP, AVIF, BMP or ICO); kSvg: the caller recognised an SVG document.
enum class SourceKind { kRaster, kSvg };

// The largest edge a render produces; P x P stays far below the decoders' pixel bound.
inline constexpr int kMaxEdge = 2048;

// One render: the source drawn as exactly `size` x `size` pixels.
struct Job {
  int size = 0;  // 1..kMaxEdge
  Output output = Output::kPng;
  Theme theme = Theme::kNone;
  SourceKind kind = SourceKind::kRaster;

  friend bool operator==(const Job&, const Job&) = default;
};

// A finished render: the encoded image, its media type and its size in pixels.
struct Rendered {
  std::string bytes;
  std::string contentType;  // "image/png" or "image/webp"
  int width = 0;
  int height = 0;

  friend bool operator==(const Rendered&, const Rendered&) = default;
};

// "image/png" or "image/webp".
std::string_view ContentType(Output output);

// The output named by a request parameter: "png" or "webp", exactly; none for anything else.
std::optional<Output> OutputFromName(std::string_view name);

// The theme named by a request parameter: "dark" or "light", exactly; none for anything else.
std::optional<Theme> ThemeFromName(std::string_view name);

// The source kind of an icon whose measured format is `format` ("svg" or a raster name).
SourceKind SourceKindOf(std::string_view format);

}  // namespace render
