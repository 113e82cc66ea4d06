#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// What becomes of a NUL byte in HTML: an HTML parser replaces it anyway, so markup that is
// read back by one may as well say U+FFFD; other output keeps the byte.
enum class HtmlNul { kKeep, kReplace };

// Appends `text` for HTML text or a quoted attribute value: & < > " ' become &amp; &lt; &gt;
// &#34; &#39;; NUL as `nul` says. Every other byte is kept.
void AppendHtmlEscaped(std::string& out, std::string_view text, HtmlNul nul);

// Appends `text` for an unquoted HTML attribute value: besides & < > " ', everything that could
// end the value or start markup (space, tab, line feed, form feed, carriage return, = and `)
// becomes a numeric character reference, and NUL becomes U+FFFD.
void AppendHtmlUnquotedAttributeEscaped(std::string& out, std::string_view text);

// Appends `text` (UTF-8) as XML character data that may also stand in an attribute value:
// & < > " ' as references, tab, line feed and carriage return as numeric references (so they
// survive attribute-value normalisation), each invalid UTF-8 byte and each character XML
// cannot hold as U+FFFD.
void AppendXmlEscaped(std::string& out, std::string_view text);

}  // namespace platform::text
