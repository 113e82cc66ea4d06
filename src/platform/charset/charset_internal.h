#pragma once

#include <string_view>

// Internal to platform_charset: the encodings of the Encoding Standard and how this system
// decodes each of them.

namespace platform::charset::detail {

enum class Decoder {
  kUtf8,          // our own decoder, with the standard's replacement of malformed input
  kIconv,         // glibc iconv from `iconvName`
  kReplacement,   // the whole input, when not empty, is one U+FFFD
  kXUserDefined,  // bytes 0x80..0xFF map to U+F780..U+F7FF
};

struct Encoding {
  std::string_view name;  // the Encoding Standard's name
  Decoder decoder;
  std::string_view iconvName;  // for kIconv
  // Bytes per code unit: a malformed unit is skipped whole (2 for UTF-16).
  int unit;
  // windows-1252 maps the five bytes that Microsoft leaves undefined (0x81, 0x8D, 0x8F, 0x90,
  // 0x9D) to the C1 controls of the same value, where glibc's CP1252 refuses them.
  bool undefinedBytesAreC1;
};

// The encoding that `label` names (ASCII case and outer ASCII white space ignored), or nullptr.
const Encoding* lookupLabel(std::string_view label);

}  // namespace platform::charset::detail
