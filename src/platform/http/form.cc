#include "platform/http/escape_internal.h"
#include "platform/http/form_internal.h"
#include "platform/text/ascii.h"

namespace platform::http::internal {

namespace {

// A character of a MIME token: visible ASCII other than the "tspecials".
bool IsMimeTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  // Unlike the set in IsTokenChar, this one leaves out "{" and "}", so braces may stand in a MIME
  // token.
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Splits a leading token off `s`.
std::string_view ConsumeToken(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && IsMimeTokenChar(s[n])) ++n;
  std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

// Accepts "text/plain" and a lone "form-data"; refuses "text/" and "a/b c", where the subtype is
// empty or something is left over.
bool ValidTypeAndSubtype(std::string_view s) {
  std::string_view type = ConsumeToken(s);
  if (type.empty()) return false;
  if (s.empty()) return true;
  if (s.front() != '/') return false;
  s.remove_prefix(1);
  std::string_view subtype = ConsumeToken(s);
  return !subtype.empty() && s.empty();
}

// Bytes from 0x80 up are excluded whether char is signed or not: they compare either as negative
// or as above 0x7f.
bool IsTSpecial(char c) { return !IsMimeTokenChar(c) && c > 0x20 && c < 0x7f; }

// A token or a quoted string; fails when neither starts `s`.
std::optional<std::string> ConsumeValue(std::string_view& s) {
  if (s.empty()) return std::nullopt;
  if (s.front() != '"') {
    std::string_view token = ConsumeToken(s);
    if (token.empty()) return std::nullopt;
    return std::string(token);
  }
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      // Moves past the closing quote. The failing exits of a quoted value leave `s` where it was.
      s.remove_prefix(i + 1);
      return out;
    }
    // Browsers send Windows paths with unescaped backslashes, so only a backslash before a
    // special character escapes it.
    if (c == '\\' && i + 1 < s.size() && IsTSpecial(s[i + 1])) {
      // `\"` gives a plain quote and `\\` one backslash, while "C:\dir" keeps its backslash,
      // because "d" is no special character.
      out.push_back(s[++i]);
      continue;
    }
    if (c == '\r' || c == '\n') return std::nullopt;
    out.push_back(c);
  }
  return std::nullopt;
}

// Decodes a quoted-printable part body; fails on a malformed escape.
std::optional<std::string> DecodeQuotedPrintable(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  while (!in.empty()) {
    std::size_t eol = in.find('\n');
    std::string_view line = eol == std::string_view::npos ? in : in.substr(0, eol);
    bool has_newline = eol != std::string_view::npos;
    in.remove_prefix(has_newline ? eol + 1 : in.size());
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    bool soft_break = !line.empty() && line.back() == '=';
    if (soft_break) line.remove_suffix(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '=') {
        out.push_back(line[i]);
        continue;
      }
      if (i + 2 >= line.size()) return std::nullopt;
      int hi = text::AsciiHexValue(line[i + 1]);
      int lo = text::AsciiHexValue(line[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi << 4 | lo));
      i += 2;
    }
    if (has_newline && !soft_break) out += "\r\n";
  }
  return out;
}

class MultipartReader {
 public:
  MultipartReader(std::string_view body, std::string_view boundary)
      : body_(body),
        dash_boundary_("--" + std::string(boundary)),
        dash_boundary_dash_(dash_boundary_ + "--"),
        nl_dash_boundary_("\r\n" + dash_boundary_) {}

  std::optional<Values> ReadForm() {
    Values out;
    for (;;) {
      auto more = NextPart();
      if (!more) return std::nullopt;
      if (!*more) return out;
      std::vector<Header::Field> part_header;
      if (!ReadPartHeader(part_header)) return std::nullopt;
      // The body is consumed before the part is judged, so a part skipped below still leaves
      // `pos_` at the next boundary.
      auto content = ReadPartBody();
      if (!content) return std::nullopt;
      // A part without the field yields an empty view, hence an empty type, and is skipped like
      // any other that is not "form-data".
      MediaType disposition = ParseMediaType(Field(part_header, "Content-Disposition"));
      if (disposition.type != "form-data") continue;
      const std::string* name = disposition.Param("name");
      if (name == nullptr || name->empty()) continue;
      // An empty filename counts as none: such a part is added as a value.
      const std::string* filename = disposition.Param("filename");
      if (filename != nullptr && !filename->empty()) continue;  // a file, not a value
      std::string value(*content);
      if (text::EqualFoldAscii(Field(part_header, "Content-Transfer-Encoding"),
                               "quoted-printable")) {
        auto decoded = DecodeQuotedPrintable(*content);
        if (!decoded) return std::nullopt;
        value = std::move(*decoded);
      }
      out.Add(*name, std::move(value));
    }
  }

 private:
  // Reads one line with its terminator; `complete` is false when the body ends first.
  std::string_view ReadLine(bool& complete) {
    std::string_view rest = body_.substr(pos_);
    std::size_t eol = rest.find('\n');
    complete = eol != std::string_view::npos;
    std::string_view line = complete ? rest.substr(0, eol + 1) : rest;
    pos_ += line.size();
    return line;
  }

  static std::string_view SkipLinearWhiteSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
  }

  // The empty rest covers a body that stops right after the closing "--", with no newline.
  bool IsFinalBoundary(std::string_view line) const {
    if (!line.starts_with(dash_boundary_dash_)) return false;
    std::string_view rest = SkipLinearWhiteSpace(line.substr(dash_boundary_dash_.size()));
    return rest.empty() || rest == nl_;
  }

  bool IsDelimiterLine(std::string_view line) {
    if (!line.starts_with(dash_boundary_)) return false;
    std::string_view rest = SkipLinearWhiteSpace(line.substr(dash_boundary_.size()));
    // Some senders end lines with a bare "\n"; the first delimiter tells.
    if (parts_read_ == 0 && rest == "\n") {
      nl_ = "\n";
      nl_dash_boundary_.erase(0, 1);
    }
    return rest == nl_;
  }

  // True when a part follows, false at the final boundary; nullopt on a malformed body.
  std::optional<bool> NextPart() {
    // Set once the newline that ends the previous part's body was read. After it only a delimiter
    // or the final boundary may come.
    bool expect_new_part = false;
    for (;;) {
      if (pos_ >= body_.size()) return std::nullopt;
      bool complete = false;
      std::string_view line = ReadLine(complete);
      // A delimiter needs its line end, so an unterminated last line can only be the final
      // boundary.
      if (!complete) {
        if (IsFinalBoundary(line)) return false;
        return std::nullopt;
      }
      if (IsDelimiterLine(line)) {
        ++parts_read_;
        return true;
      }
      if (IsFinalBoundary(line)) return false;
      if (expect_new_part) return std::nullopt;
      if (parts_read_ == 0) continue;  // preamble
      if (line == nl_) {
        expect_new_part = true;
        continue;
      }
      return std::nullopt;
    }
  }

  bool ReadPartHeader(std::vector<Header::Field>& fields) {
    for (;;) {
      bool complete = false;
      std::string_view line = ReadLine(complete);
      if (!complete) return false;
      // The line is complete, so its last character is the "\n" and removing it cannot underflow.
      line.remove_suffix(1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) return true;
      if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
        // A folded line continues the previous field.
        fields.back().second.append(" ").append(Trim(line));
        continue;
      }
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return false;
      fields.emplace_back(std::string(Trim(line.substr(0, colon))),
                          std::string(Trim(line.substr(colon + 1))));
    }
  }

  // The first match wins. The view points into `fields`, so use it while that vector is unchanged.
  static std::string_view Field(const std::vector<Header::Field>& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
      if (text::EqualFoldAscii(key, name)) return value;
    }
    return {};
  }

  // +1 when a boundary found at `at - prefix` really ends the part, -1 when it is content.
  int MatchAfterPrefix(std::size_t at) const {
    // With boundary "ab", "\r\n--ab\r\n" and "\r\n--ab--" end a part, but "\r\n--abc" is content.
    // A body that stops right here counts as a match; NextPart then refuses it for lack of a final
    // boundary.
    if (at >= body_.size()) return +1;
    char c = body_[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return +1;
    if (c == '-' && at + 1 < body_.size() && body_[at + 1] == '-') return +1;
    return -1;
  }

  std::optional<std::string_view> ReadPartBody() {
    std::string_view rest = body_.substr(pos_);
    // An empty part: the header's blank line already ended the line before the boundary.
    if (rest.starts_with(dash_boundary_) && MatchAfterPrefix(pos_ + dash_boundary_.size()) > 0) {
      return std::string_view{};
    }
    std::size_t from = pos_;
    for (;;) {
      std::size_t at = body_.find(nl_dash_boundary_, from);
      if (at == std::string_view::npos) return std::nullopt;
      if (MatchAfterPrefix(at + nl_dash_boundary_.size()) > 0) {
        std::string_view content = body_.substr(pos_, at - pos_);
        // Stops at the newline before the boundary, not after it: NextPart reads that newline as
        // an empty line and then expects the delimiter.
        pos_ = at;
        return content;
      }
      // Only the search position moves on; `pos_` still marks where the content starts.
      from = at + 1;
    }
  }

  // Not owned: the text must outlive the reader and the views that ReadPartBody returns.
  std::string_view body_;
  std::size_t pos_ = 0;
  int parts_read_ = 0;
  // Members are initialized in declaration order, and the next two strings are built from this
  // one, so keep it ahead of them.
  std::string dash_boundary_;
  std::string dash_boundary_dash_;
  std::string nl_dash_boundary_;
  // Line end in use. It changes together with `nl_dash_boundary_`, at the first delimiter; if they
  // differed, ReadPartBody and NextPart would disagree on where a part ends.
  std::string_view nl_ = "\r\n";
};

}  // namespace

// Compares exactly, which works because ParseMediaType lower-cases the names. The pointer is good
// until `params` changes.
const std::string* MediaType::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

MediaType ParseMediaType(std::string_view value) {
  MediaType out;
  std::string_view base = value.substr(0, value.find(';'));
  std::string type = text::AsciiLower(Trim(base));
  if (!ValidTypeAndSubtype(type)) return out;
  out.type = std::move(type);
  std::string_view rest = value.substr(base.size());
  for (;;) {
    rest = TrimLeft(rest);
    if (rest.empty()) break;
    // Kept for the failure branch, since the consumers below advance `rest` before it is known
    // whether the parameter is well formed.
    std::string_view before = rest;
    bool ok = false;
    if (rest.front() == ';') {
      rest = TrimLeft(rest.substr(1));
      std::string name = text::AsciiLower(ConsumeToken(rest));
      rest = TrimLeft(rest);
      if (!name.empty() && !rest.empty() && rest.front() == '=') {
        rest = TrimLeft(rest.substr(1));
        if (auto v = ConsumeValue(rest)) {
          // Two different values for one name give up the type as well, so the caller gets an
          // empty `type` with `paramsValid` still true.
          if (const std::string* existing = out.Param(name)) {
            // A repeated name is tolerated only with the same value.
            if (*existing != *v) return MediaType{};
          } else {
            out.params.emplace_back(std::move(name), std::move(*v));
          }
          ok = true;
        }
      }
    }
    if (!ok) {
      if (Trim(before) == ";") break;  // a trailing ";" is harmless
      out.params.clear();
      out.paramsValid = false;
      break;
    }
  }
  return out;
}

std::optional<Values> ParseMultipartForm(std::string_view body, std::string_view boundary) {
  // With no boundary, any line that is just "--" would pass for a delimiter.
  if (boundary.empty()) return std::nullopt;
  return MultipartReader(body, boundary).ReadForm();
}

}  // namespace platform::http::internal
