#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron {

// How a request's formats (a finder's FormatsAllowed) decide about icons of a format.
enum class FormatAcceptance {
  kDefault,  // accepted when FormatsAllowed is empty, else when it names the format
  kNamed,    // accepted only when FormatsAllowed names it
  kOptIn,    // as kNamed; its bytes are served, and its colour used, only when named too
};

// What a site's main colour makes of an icon of a format.
enum class FormatColour {
  kSource,    // the first icon of a source format gives the colour
  kFallback,  // the first icon of a fallback format gives it when no source icon is there
  kNone,      // never
};

// One image format the service reads: a row of docs/image_formats.tsv, the one table that the
// readers of the image registry, the default formats, the colour rule and download mode's
// content types come from.
struct ImageFormat {
  std::string_view name;         // as Icon::Format and the "formats" parameter name it
  std::string_view reader;       // the image registry's name for it; "" when read elsewhere
  std::string_view contentType;  // the Content-Type of its bytes in download mode
  FormatAcceptance acceptance;
  FormatColour colour;

  // False only for an opt-in format that `named` (a request's formats) does not name, exactly.
  bool OptedInBy(std::span<const std::string> named) const;
};

// Every format the service reads, in the table's order. Fixed at build time; thread-safe.
std::span<const ImageFormat> ImageFormats();

// The row of the format `name` (an Icon::Format, compared exactly), or null for a format the
// service does not read.
const ImageFormat* FindImageFormat(std::string_view name);

// The formats a finder accepts when its FormatsAllowed is empty: those of kDefault, in the
// table's order ("gif", "ico", "jpg", "png"). Made once; thread-safe.
const std::vector<std::string>& DefaultFormats();

// Every format the service reads and measures, as an Icon's Format names it, in the table's
// order: "gif", "ico", "jpg", "png", "bmp", "svg", "webp" and "avif". The default sources of a
// ready-made icon. Made once; thread-safe.
const std::vector<std::string>& ReadableFormats();

// The Icon::Format of an image that the registry read as `reader` ("jpeg" gives "jpg"); a name
// no row claims, such as that of a format another component registers ("ico"), is taken as it
// is.
std::string FormatOfReader(std::string_view reader);

}  // namespace tessaron
