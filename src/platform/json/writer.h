#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform::json {

// Appends `text` to `out` as a quoted JSON string. The text is taken as UTF-8: '"' and '\\'
// are escaped, "\n" "\r" "\t" get their short escapes and every other control character is
// written as "\u00xx"; '<', '>' and '&' become "\u003c", "\u003e" and "\u0026" so the text
// is safe inside HTML; U+2028 and U+2029 become "\u2028" and "\u2029" so it is safe inside
// JavaScript; each byte that is not part of a valid UTF-8 sequence becomes U+FFFD.
void AppendQuoted(std::string& out, std::string_view text);

// Appends the RFC 4648 base64 form of `bytes` (standard alphabet, "=" padding) to `out`.
void AppendBase64(std::string& out, std::string_view bytes);
// The RFC 4648 base64 form of `bytes` (standard alphabet, "=" padding).
std::string Base64(std::string_view bytes);
// The bytes whose base64 form is exactly `text`, as Base64 writes it: standard alphabet, "="
// padding to a multiple of four, unused bits zero, nothing else (no white space). None
// otherwise.
std::optional<std::string> DecodeBase64(std::string_view text);

// Writes one compact JSON value (no white space between tokens) into a single string.
// Object members come out in the order they are written. The caller is responsible for a
// well-formed sequence of calls: Key only directly inside an object and before each member
// value, every Begin matched by its End. Not safe for concurrent use.
class Writer {
 public:
  Writer() = default;
  // Appends to `out` instead of starting empty, so a caller can reuse a buffer.
  explicit Writer(std::string out) : out_(std::move(out)) {}

  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  // The name of the next object member.
  Writer& Key(std::string_view name);

  Writer& String(std::string_view text);
  Writer& Int(std::int64_t value);
  Writer& Bool(bool value);
  Writer& Null();
  // A string value holding the base64 form of `bytes`.
  Writer& Base64(std::string_view bytes);

  // The text written so far.
  const std::string& str() const { return out_; }
  // Hands over the text; the writer is empty afterwards.
  std::string Take() {
    std::string out = std::move(out_);
    out_.clear();
    need_comma_ = false;
    return out;
  }

 private:
  void BeforeValue() {
    if (need_comma_) out_.push_back(',');
    need_comma_ = true;
  }
  Writer& Open(char bracket);
  Writer& Close(char bracket);

  std::string out_;
  // True when the previous token ended a value, so the next value or key needs a ','.
  bool need_comma_ = false;
};

}  // namespace platform::json
