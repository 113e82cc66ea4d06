#pragma once

#include <string>
#include <string_view>

namespace platform::http::internal {

// True for a character of an HTTP token (field names, methods): visible ASCII other than the
// separators ( ) < > @ , ; : \ " / [ ] ? = { }.
bool IsTokenChar(char c);

// Value of one hexadecimal digit, or -1.
int HexValue(char c);

// Appends `path` to `out` percent-escaped the way a URL path is written: letters, digits,
// "-_.~" and "$&+,/:;=@" stay as they are, every other byte becomes "%XX".
void AppendEscapedPath(std::string& out, std::string_view path);

}  // namespace platform::http::internal
