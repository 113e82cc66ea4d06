// The renderer on arbitrary bytes, in process: the first byte picks the size, output, theme and
// whether the rest is taken for SVG; the rest is the source. A render that succeeds is exactly
// P x P and decodes in the format it names; one that fails says why.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/image/codecs.h"
#include "render/engine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FUZZ_CHECK(render::StartEngine({.svg = true}).has_value());
  // Text now, so fontconfig's one-time set-up is not taken for a leak of the first input that
  // draws some.
  const std::string_view text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><text "
      "y=\"7\">A</text></svg>";
  FUZZ_CHECK(render::RenderIcon(text, {.size = 8, .kind = render::SourceKind::kSvg}).has_value());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t pick = bytes[0];
  const std::string_view source(reinterpret_cast<const char*>(bytes + 1), size - 1);
  static constexpr int kSizes[] = {1, 16, 37, 64};
  const render::Job job{
      .size = kSizes[pick & 3],
      .output = (pick & 4) != 0 ? render::Output::kWebp : render::Output::kPng,
      .theme = static_cast<render::Theme>((pick >> 3) % 3),
      .kind = (pick & 0x80) != 0 ? render::SourceKind::kSvg : render::SourceKind::kRaster,
  };
  const auto rendered = render::RenderIcon(source, job);
  if (!rendered) {
    FUZZ_CHECK(rendered.error().message().starts_with("render: "), rendered.error().message());
    return 0;
  }
  FUZZ_CHECK(rendered->width == job.size && rendered->height == job.size);
  FUZZ_CHECK(rendered->contentType == render::ContentType(job.output), rendered->contentType);
  const auto decoded = job.output == render::Output::kWebp
                           ? platform::image::DecodeWebp(rendered->bytes)
                           : platform::image::DecodePng(rendered->bytes);
  FUZZ_CHECK(decoded.has_value(), decoded.error().message());
  FUZZ_CHECK(decoded->bounds().Dx() == job.size && decoded->bounds().Dy() == job.size);
  return 0;
}
