#pragma once

#include <array>
#include <string>
#include <string_view>

namespace platform::http::internal {

// The characters of an HTTP token (field names, methods): visible ASCII other than the
// separators ( ) < > @ , ; : \ " / [ ] ? = { }. A table: every field name of every answer is
// checked against it.
inline constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0x21; c < 0x7f; ++c) table[c] = true;
  for (char c : std::string_view("()<>@,;:\\\"/[]?={}"))
    table[static_cast<unsigned char>(c)] = false;
  return table;
}();

inline bool IsTokenChar(char c) { return kTokenChars[static_cast<unsigned char>(c)]; }

// Appends `path` to `out` percent-escaped the way a URL path is written: letters, digits,
// "-_.~" and "$&+,/:;=@" stay as they are, every other byte becomes "%XX".
void AppendEscapedPath(std::string& out, std::string_view path);

}  // namespace platform::http::internal
