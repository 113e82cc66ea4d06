#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "lettericon/color.h"
#include "platform/error/error.h"

namespace lettericon {

// Where a renderer puts the bytes of an image.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes`, or fails; the renderer hands the failure back to its caller unchanged.
  virtual std::expected<void, platform::Error> Write(std::string_view bytes) = 0;
};

// A sink that appends to a string; it never fails.
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  std::expected<void, platform::Error> Write(std::string_view bytes) override {
    out_.append(bytes);
    return {};
  }

 private:
  std::string& out_;
};

// The largest edge length RenderPNG draws; letter-icon paths never ask for more than 256.
inline constexpr int kMaxRenderSize = 4096;

// Prepares the renderers' fixed state: parses the built-in font, once. Should the font not
// parse, writes the reason as one line, stamped with the local date and time, on standard
// error and returns; PNG renders then fail with that reason. Call it once at start-up, before
// serving, so no request pays for it; later calls do nothing. Thread-safe.
void Init();

// Writes one PNG file of `size` x `size` pixels to `out`: the background colour with `letter`
// (all of its characters, centred as a whole by their advance) drawn in Noto Sans Regular in
// white or dark grey, whichever contrasts with the background. The bytes reach `out` in
// writes of up to 4096 bytes. Returns the first error of the sink or the PNG encoder (a
// failed write leaves a partial file behind), or an error for a size outside
// 1..kMaxRenderSize or a font that did not parse. Thread-safe: every call has its own face.
std::expected<void, platform::Error> RenderPNG(std::string_view letter, Color background, int size,
                                               ByteSink& out);

// Writes the four-line SVG of a letter icon on a 100 x 100 canvas to `out` in one write: a
// rect in the background colour and `letter`, escaped as XML text, in the contrasting letter
// colour, drawn by the viewer's own fonts. Returns the write's error. Thread-safe.
std::expected<void, platform::Error> RenderSVG(std::string_view letter, Color background,
                                               ByteSink& out);

}  // namespace lettericon
