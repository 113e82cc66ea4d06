#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform::tmpl::internal {

// Where in an HTML document the text produced so far has left the parser. The engine follows
// the template's literal text through these states to decide how each value is escaped.
enum class State : std::uint8_t {
  kText,           // ordinary text between tags
  kRCData,         // text of <title> or <textarea>: markup is inert up to the end tag
  kRawText,        // body of <script> or <style>
  kLessThan,       // just after '<' in text
  kEndTagOpen,     // just after "</"
  kBang,           // just after "<!"
  kBangDash,       // just after "<!-"
  kComment,        // inside <!-- -->
  kMarkup,         // <!doctype ...>, <?...> or a bogus end tag: up to '>'
  kTagName,        // reading a tag name
  kTag,            // inside a tag, between attributes
  kAttrName,       // reading an attribute name
  kAfterAttrName,  // after an attribute name: '=' or another attribute may follow
  kBeforeValue,    // after '=': the value may be quoted or not
  kAttrValue,      // inside an attribute value
};

enum class Delim : std::uint8_t { kNone, kDoubleQuote, kSingleQuote, kSpace };

// What an attribute's value means to a browser.
enum class AttrKind : std::uint8_t { kPlain, kURL, kScript, kStyle, kSrcset };

// How far into a URL attribute value the literal text has gone. kUnknown: branches ended in
// different parts, so a value cannot be placed until a '?' or '#' settles it.
enum class URLPart : std::uint8_t { kNone, kPreQuery, kQueryOrFrag, kUnknown };

struct Context {
  State state = State::kText;
  Delim delim = Delim::kNone;
  AttrKind attr = AttrKind::kPlain;
  URLPart url = URLPart::kNone;
  bool end_tag = false;
  // Characters of "-->" (kComment) or of the closing "</name" (kRCData, kRawText) seen so far.
  std::uint8_t matched = 0;
  std::string tag;        // lower-case name of the tag being read or whose body this is
  std::string attr_name;  // lower-case name of the attribute being read

  bool operator==(const Context&) const = default;
};

// How one value is escaped: first for its place in a URL (if any), then for HTML.
struct Escaper {
  enum class URL : std::uint8_t { kNone, kFilterNormalize, kNormalize, kQuery };
  enum class HTML : std::uint8_t { kText, kUnquotedAttr };
  URL url = URL::kNone;
  HTML html = HTML::kText;
};

// The context both `a` and `b` continue in, when they differ at most in the URL part (which
// then becomes kUnknown); nullopt otherwise.
std::optional<Context> Join(const Context& a, const Context& b);

// The context after `text` has been written in context `c`.
Context Advance(Context c, std::string_view text);

// The escaper for a value written in context `c`, and the context after it; fails with a
// description of the place when values are not allowed there.
std::expected<Escaper, std::string> PlaceValue(Context& c);

// Escapes `value` with `e` onto `out`.
void AppendEscaped(std::string& out, std::string_view value, Escaper e);

// Describes a context for error messages ("text", "an attribute value", ...).
std::string_view Describe(const Context& c);

}  // namespace platform::tmpl::internal
