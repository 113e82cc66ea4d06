#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lettericon/color.h"

namespace lettericon {

// What a letter-icon path says to draw. On success the letter is one character, the colour is
// present, the size lies in 1..256 and the format is "png" or "svg". A path that is not in the
// letter-icon syntax gives an empty letter, no colour, size -1 and an empty format.
struct IconPathParts {
  std::string letter;
  std::optional<Color> color;
  int size = -1;
  std::string format;
};

// Builds "/lettericons/" + parts joined by "-" + "." + format. The parts: the letter
// upper-cased (a single space when empty); for format "png" the size text exactly as given;
// the colour's R, G and B as six lower-case hexadecimal digits, when a colour is given.
// Never fails; nothing is validated. Thread-safe.
std::string IconPath(std::string_view letter, std::string_view size, std::optional<Color> color,
                     std::string_view format);

// Reads a letter-icon path: only the text after the last "/" counts, after one round of
// percent-decoding. The file name is letter[-size][-RRGGBB].png or letter[-RRGGBB].svg; only
// the first character of the letter piece is kept. A missing or unreadable size becomes 144, a
// larger one 256; a missing or malformed colour becomes #909090. Thread-safe.
IconPathParts ParseIconPath(std::string_view path);

// The character that stands for a site: the first character of the label just before the
// host's public suffix, or the first byte of the suffix when no such label exists. Empty when
// the text is no URL or its host is empty. A host name ending in one dot (fully qualified)
// counts as the name without it. No case change. Thread-safe.
std::string MainLetterFromURL(std::string_view siteURL);
// MainLetterFromURL for a site URL already read: `host` is its host with port, as
// platform::url::Url::HostAndPort gives it. Empty when `host` is.
std::string MainLetterOfHost(std::string_view host);

}  // namespace lettericon
