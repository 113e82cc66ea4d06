#include "platform/http/escape_internal.h"
#include "platform/text/ascii.h"

namespace platform::http::internal {

namespace {

bool KeepInPath(unsigned char c) {
  if (text::IsAsciiAlnum(static_cast<char>(c))) return true;
  // Unreserved marks, and the reserved characters a path may carry as they are.
  return c != 0 &&
         std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

void AppendEscapedPath(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (KeepInPath(c)) {
      out.push_back(ch);
    } else {
      // A "%" in the input is escaped too, so "a%20b" becomes "a%2520b": pass an unescaped path.
      // The unsigned copy keeps `c >> 4` within 0 to 15.
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

}  // namespace platform::http::internal
