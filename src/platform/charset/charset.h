#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::charset {

// Encodings are named as in the WHATWG Encoding Standard ("UTF-8", "windows-1252",
// "Shift_JIS", "replacement", ...). Every function here is pure and safe to call from any
// thread; the tables are built once, on first use.

// The encoding that `label` names ("latin1" and "ISO-8859-1" both name "windows-1252"):
// ASCII case is ignored, and so are leading and trailing ASCII white space. nullopt for an
// unknown label.
std::optional<std::string_view> LookupEncoding(std::string_view label);

// The value of the "charset" parameter of a Content-Type value ("text/html; charset=utf-8"),
// unquoted, or nullopt when there is none.
std::optional<std::string> ContentTypeCharset(std::string_view contentType);

// The HTML standard's prescan of (at most) the first 1024 bytes of `content` for a meta
// element that declares the character encoding, by a charset attribute or by an http-equiv
// "content-type" with a content attribute. A declared UTF-16 gives UTF-8 and x-user-defined
// gives windows-1252, as the standard says. nullopt when nothing is declared.
std::optional<std::string_view> PrescanMetaCharset(std::string_view content);

// The encoding of an HTML body, from the first source that gives one: a byte-order mark; the
// charset parameter of `contentType` when it names a known encoding; the meta prescan; UTF-8
// when the first 1024 bytes hold bytes above 127 and are valid UTF-8 (a sequence cut off at the
// 1024th byte counts as valid); otherwise windows-1252.
std::string_view DetermineEncoding(std::string_view content, std::string_view contentType);

// `bytes` in the encoding named by `label`, converted to UTF-8. A byte-order mark for UTF-8,
// UTF-16BE or UTF-16LE overrides the label and is removed. Malformed input becomes U+FFFD, as
// the Encoding Standard's decoders do, so the result is always valid UTF-8. Fails when the label
// is unknown or the conversion is not available on this system.
std::expected<std::string, Error> Decode(std::string bytes, std::string_view label);

// An HTML body converted to UTF-8: Decode in the encoding that DetermineEncoding chooses.
std::expected<std::string, Error> ToUTF8(std::string body, std::string_view contentType);

}  // namespace platform::charset
