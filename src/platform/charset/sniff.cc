#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset/charset.h"
#include "platform/charset/charset_internal.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace platform::charset {
namespace {

constexpr std::size_t kPrescanLength = 1024;

using text::IsAsciiAlpha;

bool startsWithNoCase(std::string_view s, std::size_t pos, std::string_view lowerPrefix) {
  if (s.size() - pos < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (text::AsciiLower(s[pos + i]) != lowerPrefix[i]) return false;
  }
  return true;
}

// The HTML standard's "get an attribute" step of the prescan, over `s` from `pos`. Names and
// values come back lower-cased, as the standard has them.
struct Attribute {
  std::string name;
  std::string value;
};

class Prescanner {
 public:
  explicit Prescanner(std::string_view s) : s_(s) {}

  std::optional<std::string_view> Run() {
    while (pos_ < s_.size()) {
      if (s_.compare(pos_, 4, "<!--") == 0) {
        // A comment ends at the first "-->" whose dashes may be those of the opening "<!--".
        const std::size_t end = s_.find("-->", pos_ + 2);
        if (end == std::string_view::npos) return std::nullopt;
        pos_ = end + 2;
      } else if (startsWithNoCase(s_, pos_, "<meta") && pos_ + 5 < s_.size() &&
                 (text::IsAsciiSpace(s_[pos_ + 5]) || s_[pos_ + 5] == '/')) {
        pos_ += 5;
        if (auto found = meta()) return found;
        if (end_) return std::nullopt;
      } else if (s_[pos_] == '<' && pos_ + 1 < s_.size() &&
                 (IsAsciiAlpha(s_[pos_ + 1]) ||
                  (s_[pos_ + 1] == '/' && pos_ + 2 < s_.size() && IsAsciiAlpha(s_[pos_ + 2])))) {
        // Any other tag: skip its name and attributes, which may hold a quoted ">".
        while (pos_ < s_.size() && !text::IsAsciiSpace(s_[pos_]) && s_[pos_] != '>') ++pos_;
        while (getAttribute()) {
        }
        if (end_) return std::nullopt;
      } else if (s_.compare(pos_, 2, "<!") == 0 || s_.compare(pos_, 2, "</") == 0 ||
                 s_.compare(pos_, 2, "<?") == 0) {
        const std::size_t end = s_.find('>', pos_ + 2);
        if (end == std::string_view::npos) return std::nullopt;
        pos_ = end;
      }
      ++pos_;
    }
    return std::nullopt;
  }

 private:
  // The attributes of one meta element; the encoding it declares, if any.
  std::optional<std::string_view> meta() {
    std::vector<std::string> seen;
    bool gotPragma = false;
    std::optional<bool> needPragma;
    // A charset attribute with an unknown label decides the matter as much as a known one.
    bool charsetSet = false;
    std::optional<std::string_view> charset;
    while (auto attr = getAttribute()) {
      bool duplicate = false;
      for (const std::string& name : seen) duplicate = duplicate || name == attr->name;
      if (duplicate) continue;
      seen.push_back(attr->name);
      if (attr->name == "http-equiv") {
        if (attr->value == "content-type") gotPragma = true;
      } else if (attr->name == "content") {
        if (!charsetSet) {
          if (auto label = charsetFromContent(attr->value)) {
            if (auto e = LookupEncoding(*label)) {
              charset = e;
              charsetSet = true;
              needPragma = true;
            }
          }
        }
      } else if (attr->name == "charset") {
        charset = LookupEncoding(attr->value);
        charsetSet = true;
        needPragma = false;
      }
    }
    if (end_ || !needPragma || (*needPragma && !gotPragma) || !charset) return std::nullopt;
    if (*charset == "UTF-16BE" || *charset == "UTF-16LE") return "UTF-8";
    if (*charset == "x-user-defined") return "windows-1252";
    return charset;
  }

  // Reads one attribute from pos_; nullopt at the end of the tag or of the input (then end_).
  std::optional<Attribute> getAttribute() {
    while (pos_ < s_.size() && (text::IsAsciiSpace(s_[pos_]) || s_[pos_] == '/')) ++pos_;
    if (atEnd() || s_[pos_] == '>') return std::nullopt;
    Attribute a;
    for (;;) {
      if (atEnd()) return std::nullopt;
      const char c = s_[pos_];
      if (c == '=' && !a.name.empty()) {
        ++pos_;
        return value(std::move(a));
      }
      if (text::IsAsciiSpace(c)) break;
      if (c == '/' || c == '>') return a;
      a.name += text::AsciiLower(c);
      ++pos_;
    }
    while (pos_ < s_.size() && text::IsAsciiSpace(s_[pos_])) ++pos_;
    if (atEnd()) return std::nullopt;
    if (s_[pos_] != '=') return a;
    ++pos_;
    return value(std::move(a));
  }

  std::optional<Attribute> value(Attribute a) {
    while (pos_ < s_.size() && text::IsAsciiSpace(s_[pos_])) ++pos_;
    if (atEnd()) return std::nullopt;
    const char c = s_[pos_];
    if (c == '"' || c == '\'') {
      for (++pos_;; ++pos_) {
        if (atEnd()) return std::nullopt;
        if (s_[pos_] == c) {
          ++pos_;
          return a;
        }
        a.value += text::AsciiLower(s_[pos_]);
      }
    }
    if (c == '>') return a;
    for (;; ++pos_) {
      if (atEnd()) return std::nullopt;
      if (text::IsAsciiSpace(s_[pos_]) || s_[pos_] == '>') return a;
      a.value += text::AsciiLower(s_[pos_]);
    }
  }

  // The standard stops the prescan when it runs past the end of its input.
  bool atEnd() {
    if (pos_ < s_.size()) return false;
    end_ = true;
    return true;
  }

  // The HTML standard's "extracting a character encoding from a meta element", over a
  // lower-cased content attribute.
  static std::optional<std::string_view> charsetFromContent(std::string_view s) {
    std::size_t pos = 0;
    for (;;) {
      const std::size_t at = s.find("charset", pos);
      if (at == std::string_view::npos) return std::nullopt;
      pos = at + 7;
      while (pos < s.size() && text::IsAsciiSpace(s[pos])) ++pos;
      if (pos < s.size() && s[pos] == '=') break;
    }
    ++pos;
    while (pos < s.size() && text::IsAsciiSpace(s[pos])) ++pos;
    if (pos == s.size()) return std::nullopt;
    const char q = s[pos];
    if (q == '"' || q == '\'') {
      const std::size_t close = s.find(q, pos + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return s.substr(pos + 1, close - pos - 1);
    }
    std::size_t end = pos;
    while (end < s.size() && !text::IsAsciiSpace(s[end]) && s[end] != ';') ++end;
    return s.substr(pos, end - pos);
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  bool end_ = false;
};

// True when `s` holds a byte above 127 and is valid UTF-8. When `cut`, `s` is the head of a
// longer text, and a sequence cut off at its end counts as valid.
bool looksLikeUTF8(std::string_view s, bool cut) {
  bool high = false;
  for (std::size_t i = 0; i < s.size();) {
    const text::Utf8Char c = text::DecodeUtf8(s.substr(i));
    if (c.status == text::Utf8Status::kTruncated) return cut;  // starts with a byte above 127
    if (!c.valid()) return false;
    high = high || c.length > 1;
    i += c.length;
  }
  return high;
}

}  // namespace

std::optional<std::string_view> LookupEncoding(std::string_view label) {
  const detail::Encoding* e = detail::lookupLabel(label);
  if (e == nullptr) return std::nullopt;
  return e->name;
}

std::optional<std::string> ContentTypeCharset(std::string_view contentType) {
  std::size_t pos = contentType.find(';');
  while (pos != std::string_view::npos && pos < contentType.size()) {
    ++pos;
    const std::size_t eq = contentType.find_first_of("=;", pos);
    if (eq == std::string_view::npos) return std::nullopt;
    if (contentType[eq] == ';') {
      pos = eq;
      continue;
    }
    const std::string_view name = text::TrimAsciiSpace(contentType.substr(pos, eq - pos));
    std::size_t v = eq + 1;
    while (v < contentType.size() && text::IsAsciiSpace(contentType[v])) ++v;
    std::string value;
    if (v < contentType.size() && contentType[v] == '"') {
      // quoted-string: a backslash escapes the next character.
      for (++v; v < contentType.size() && contentType[v] != '"'; ++v) {
        if (contentType[v] == '\\' && v + 1 < contentType.size()) ++v;
        value += contentType[v];
      }
      pos = contentType.find(';', v);
    } else {
      pos = contentType.find(';', v);
      value = text::TrimAsciiSpace(
          contentType.substr(v, pos == std::string_view::npos ? pos : pos - v));
    }
    if (name.size() == 7 && startsWithNoCase(name, 0, "charset")) return value;
  }
  return std::nullopt;
}

std::optional<std::string_view> PrescanMetaCharset(std::string_view content) {
  return Prescanner(content.substr(0, kPrescanLength)).Run();
}

std::string_view DetermineEncoding(std::string_view content, std::string_view contentType) {
  if (content.starts_with("\xEF\xBB\xBF")) return "UTF-8";
  if (content.starts_with("\xFE\xFF")) return "UTF-16BE";
  if (content.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (auto label = ContentTypeCharset(contentType)) {
    if (auto e = LookupEncoding(*label)) return *e;
  }
  if (auto e = PrescanMetaCharset(content)) return *e;
  if (looksLikeUTF8(content.substr(0, kPrescanLength), content.size() > kPrescanLength)) {
    return "UTF-8";
  }
  return "windows-1252";
}

}  // namespace platform::charset
