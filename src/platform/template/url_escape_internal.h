#pragma once

#include <string>
#include <string_view>

namespace platform::tmpl::internal {

// What a value becomes in place of a URL that the escaper refused: a harmless fragment that
// makes the refusal easy to find in the page's source.
inline constexpr std::string_view kUnsafeURL = "#ZgotmplZ";

// True when `url` is relative or names the scheme http, https or mailto (any case). A scheme is
// whatever precedes the first ':' when no '/' comes before it.
bool IsSafeURL(std::string_view url);

// Percent-encodes the bytes a URL may not hold as they are (spaces, quotes, angle brackets,
// control and non-ASCII bytes, ...) and keeps reserved characters and existing escapes, so a
// valid URL passes unchanged.
void AppendURLNormalized(std::string& out, std::string_view url);

// Percent-encodes every byte but ASCII letters, digits and - . _ ~ : for a value placed in the
// query or fragment of a URL, where it must stay one value.
void AppendURLQueryEscaped(std::string& out, std::string_view text);

}  // namespace platform::tmpl::internal
