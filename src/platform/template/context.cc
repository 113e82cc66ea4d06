#include <array>

#include "platform/template/context_internal.h"
#include "platform/template/url_escape_internal.h"
#include "platform/text/ascii.h"
#include "platform/text/escape.h"

namespace platform::tmpl::internal {

namespace {

// What an empty value becomes in an unquoted attribute, where nothing would join the next
// attribute to this one.
constexpr std::string_view kEmptyUnquoted = "ZgotmplZ";

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Expects a lower-case name, as the comparisons are exact. The first match wins, so order matters:
// "xlink:href" and "data-href" are both judged as "href", and "srcset" is tested before the search
// for "src", which would make it a plain URL.
AttrKind KindOfAttr(std::string_view name) {
  if (StartsWith(name, "xmlns:")) return AttrKind::kURL;
  // A namespaced name ("xlink:href") means what its local part means.
  if (std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    name = name.substr(colon + 1);
  }
  if (StartsWith(name, "data-")) name.remove_prefix(5);
  if (StartsWith(name, "on")) return AttrKind::kScript;
  if (name == "style") return AttrKind::kStyle;
  if (name == "srcset") return AttrKind::kSrcset;
  static constexpr std::array<std::string_view, 17> kURLAttrs = {
      "action", "archive",    "background", "cite",   "classid",  "codebase",
      "data",   "formaction", "href",       "icon",   "longdesc", "manifest",
      "poster", "profile",    "src",        "usemap", "xmlns"};
  for (std::string_view u : kURLAttrs) {
    if (name == u) return AttrKind::kURL;
  }
  // Attributes that custom elements use for addresses ("imgsrc", "data-uri", "api-url").
  if (name.find("src") != std::string_view::npos || name.find("uri") != std::string_view::npos ||
      name.find("url") != std::string_view::npos) {
    return AttrKind::kURL;
  }
  return AttrKind::kPlain;
}

// Starts a fresh context after '>'. The tag name is saved from the reset and put back for the four
// elements whose body isn't parsed as markup, since Step needs it to find their closing tag. A '/'
// before the '>' plays no part: "<script/>" opens a body too.
void EndOfTag(Context& c) {
  bool start = !c.end_tag;
  std::string tag = std::move(c.tag);
  c = Context{};
  if (!start) return;
  if (tag == "script" || tag == "style") {
    c.state = State::kRawText;
    c.tag = std::move(tag);
  } else if (tag == "title" || tag == "textarea") {
    c.state = State::kRCData;
    c.tag = std::move(tag);
  }
}

void StartValue(Context& c, Delim delim) {
  c.state = State::kAttrValue;
  c.delim = delim;
  c.attr = KindOfAttr(c.attr_name);
  c.url = URLPart::kNone;
}

void StartAttrName(Context& c, char first) {
  c.state = State::kAttrName;
  c.attr_name.assign(1, text::AsciiLower(first));
}

// Consumes one character of text in context `c`. Returns false when the character must be
// looked at again in the new state.
bool Step(Context& c, char ch) {
  switch (c.state) {
    case State::kText:
      if (ch == '<') c.state = State::kLessThan;
      return true;
    case State::kLessThan:
      if (text::IsAsciiAlpha(ch)) {
        c.state = State::kTagName;
        c.end_tag = false;
        c.tag.assign(1, text::AsciiLower(ch));
      } else if (ch == '/') {
        c.state = State::kEndTagOpen;
      } else if (ch == '!') {
        c.state = State::kBang;
      } else if (ch == '?') {
        c.state = State::kMarkup;
      } else {
        c.state = State::kText;
        return false;
      }
      return true;
    case State::kEndTagOpen:
      if (text::IsAsciiAlpha(ch)) {
        c.state = State::kTagName;
        c.end_tag = true;
        c.tag.assign(1, text::AsciiLower(ch));
      } else if (ch == '>') {
        c.state = State::kText;
      } else {
        c.state = State::kMarkup;
      }
      return true;
    case State::kBang:
      if (ch == '-') {
        c.state = State::kBangDash;
      } else if (ch == '>') {
        c = Context{};
      } else {
        c.state = State::kMarkup;
      }
      return true;
    case State::kBangDash:
      if (ch == '-') {
        c.state = State::kComment;
        c.matched = 0;
      } else {
        c.state = State::kMarkup;
        return false;
      }
      return true;
    case State::kComment:
      if (ch == '-') {
        if (c.matched < 2) ++c.matched;
      } else if (ch == '>' && c.matched == 2) {
        c = Context{};
      } else {
        c.matched = 0;
      }
      return true;
    case State::kMarkup:
      if (ch == '>') c = Context{};
      return true;
    case State::kTagName:
      if (text::IsAsciiSpace(ch) || ch == '/') {
        c.state = State::kTag;
      } else if (ch == '>') {
        EndOfTag(c);
      } else {
        c.tag += text::AsciiLower(ch);
      }
      return true;
    case State::kTag:
      if (ch == '>') {
        EndOfTag(c);
      } else if (!text::IsAsciiSpace(ch) && ch != '/') {
        StartAttrName(c, ch);
      }
      return true;
    case State::kAttrName:
      if (text::IsAsciiSpace(ch)) {
        c.state = State::kAfterAttrName;
      } else if (ch == '=') {
        c.state = State::kBeforeValue;
      } else if (ch == '>') {
        EndOfTag(c);
      } else if (ch == '/') {
        c.state = State::kTag;
      } else {
        c.attr_name += text::AsciiLower(ch);
      }
      return true;
    case State::kAfterAttrName:
      if (ch == '=') {
        c.state = State::kBeforeValue;
      } else if (ch == '>') {
        EndOfTag(c);
      } else if (ch == '/') {
        c.state = State::kTag;
      } else if (!text::IsAsciiSpace(ch)) {
        StartAttrName(c, ch);
      }
      return true;
    case State::kBeforeValue:
      if (text::IsAsciiSpace(ch)) return true;
      if (ch == '"') {
        StartValue(c, Delim::kDoubleQuote);
      } else if (ch == '\'') {
        StartValue(c, Delim::kSingleQuote);
      } else if (ch == '>') {
        EndOfTag(c);
      } else {
        StartValue(c, Delim::kSpace);
        return false;
      }
      return true;
    case State::kAttrValue: {
      bool ends = (c.delim == Delim::kDoubleQuote && ch == '"') ||
                  (c.delim == Delim::kSingleQuote && ch == '\'') ||
                  (c.delim == Delim::kSpace && (text::IsAsciiSpace(ch) || ch == '>'));
      if (ends) {
        c.state = State::kTag;
        c.delim = Delim::kNone;
        c.attr = AttrKind::kPlain;
        c.url = URLPart::kNone;
        c.attr_name.clear();
        return ch != '>';
      }
      if (c.attr == AttrKind::kURL && c.url != URLPart::kQueryOrFrag) {
        if (ch == '?' || ch == '#') {
          c.url = URLPart::kQueryOrFrag;
        } else if (c.url == URLPart::kNone && !text::IsAsciiSpace(ch)) {
          c.url = URLPart::kPreQuery;
        }
      }
      return true;
    }
    case State::kRCData:
    case State::kRawText: {
      // Looks for "</" followed by the element's name and a character that ends a tag name.
      std::size_t name_end = 2 + c.tag.size();
      if (c.matched == 0) {
        if (ch == '<') c.matched = 1;
      } else if (c.matched == 1) {
        c.matched = ch == '/' ? 2 : (ch == '<' ? 1 : 0);
      } else if (c.matched < name_end) {
        if (text::AsciiLower(ch) == c.tag[c.matched - 2]) {
          ++c.matched;
        } else {
          c.matched = ch == '<' ? 1 : 0;
        }
      } else if (text::IsAsciiSpace(ch) || ch == '/' || ch == '>') {
        std::string tag = std::move(c.tag);
        c = Context{};
        c.state = State::kTagName;
        c.end_tag = true;
        c.tag = std::move(tag);
        return false;
      } else {
        c.matched = ch == '<' ? 1 : 0;
      }
      return true;
    }
  }
  return true;
}

}  // namespace

Context Advance(Context c, std::string_view text) {
  // Step returns false only after switching to a state that consumes the same character, so the
  // loop can't get stuck.
  for (std::size_t i = 0; i < text.size();) {
    if (Step(c, text[i])) ++i;
  }
  return c;
}

std::optional<Context> Join(const Context& a, const Context& b) {
  if (a == b) return a;
  Context x = a;
  Context y = b;
  // Overwriting the part in both copies leaves the other fields to decide. If one branch ended
  // after "/a" and the other after "/a?b=1" in the same attribute, the result is kUnknown, and
  // PlaceValue refuses a value there.
  x.url = y.url = URLPart::kUnknown;
  if (x == y && x.state == State::kAttrValue && x.attr == AttrKind::kURL) return x;
  return std::nullopt;
}

std::expected<Escaper, std::string> PlaceValue(Context& c) {
  switch (c.state) {
    case State::kText:
      return Escaper{};
    case State::kRCData:
      // After "</ti" a value could complete the closing tag, so a partial match of any length is
      // refused, even a lone '<'.
      if (c.matched != 0) return std::unexpected("a value inside a closing tag");
      return Escaper{};
    case State::kBeforeValue:
      // A value right after '=' begins an unquoted attribute value. With the state moved on,
      // literal text behind it continues that value, even if it is a quote.
      StartValue(c, Delim::kSpace);
      [[fallthrough]];
    case State::kAttrValue: {
      Escaper e;
      e.html = c.delim == Delim::kSpace ? Escaper::HTML::kUnquotedAttr : Escaper::HTML::kText;
      switch (c.attr) {
        case AttrKind::kPlain:
          break;
        case AttrKind::kURL:
          switch (c.url) {
            case URLPart::kNone:
              // A value at the very start can bring its own scheme, so it is filtered; the next
              // one in the same attribute finds kPreQuery and is only normalized.
              e.url = Escaper::URL::kFilterNormalize;
              c.url = URLPart::kPreQuery;
              break;
            case URLPart::kPreQuery:
              e.url = Escaper::URL::kNormalize;
              break;
            case URLPart::kQueryOrFrag:
              e.url = Escaper::URL::kQuery;
              break;
            case URLPart::kUnknown:
              return std::unexpected(
                  "a value in a URL whose part (path or query) depends on an earlier branch");
          }
          break;
        case AttrKind::kScript:
          return std::unexpected("a value in an event handler attribute");
        case AttrKind::kStyle:
          return std::unexpected("a value in a style attribute");
        case AttrKind::kSrcset:
          return std::unexpected("a value in a srcset attribute");
      }
      return e;
    }
    default:
      return std::unexpected(std::string("a value in ") + std::string(Describe(c)));
  }
}

void AppendEscaped(std::string& out, std::string_view value, Escaper e) {
  // Declared outside the switch because value becomes a view into it. The URL step comes first:
  // normalizing keeps '&', which must still be escaped for HTML.
  std::string url;
  switch (e.url) {
    case Escaper::URL::kNone:
      break;
    case Escaper::URL::kFilterNormalize:
      if (IsSafeURL(value)) {
        AppendURLNormalized(url, value);
      } else {
        url = kUnsafeURL;
      }
      value = url;
      break;
    case Escaper::URL::kNormalize:
      AppendURLNormalized(url, value);
      value = url;
      break;
    case Escaper::URL::kQuery:
      AppendURLQueryEscaped(url, value);
      value = url;
      break;
  }
  if (e.html == Escaper::HTML::kUnquotedAttr) {
    if (value.empty()) {
      // With nothing written, a browser would skip the blank after '=' and take the next attribute
      // as the value, as in "title= class=x".
      out += kEmptyUnquoted;
    } else {
      text::AppendHtmlUnquotedAttributeEscaped(out, value);
    }
  } else {
    text::AppendHtmlEscaped(out, value, text::HtmlNul::kReplace);
  }
}

std::string_view Describe(const Context& c) {
  switch (c.state) {
    case State::kText:
      return "text";
    case State::kRCData:
      return "the text of a title or textarea";
    case State::kRawText:
      return "the body of a script or style element";
    case State::kLessThan:
      return "a tag that has just been opened";
    case State::kEndTagOpen:
      return "an end tag";
    case State::kBang:
    case State::kBangDash:
    case State::kMarkup:
      return "a markup declaration";
    case State::kComment:
      return "a comment";
    case State::kTagName:
      return "a tag name";
    case State::kTag:
      return "a tag";
    case State::kAttrName:
    case State::kAfterAttrName:
      return "an attribute name";
    case State::kBeforeValue:
    case State::kAttrValue:
      return "an attribute value";
  }
  return "an unknown place";
}

}  // namespace platform::tmpl::internal
