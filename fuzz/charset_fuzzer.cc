// Character-set detection and decoding on arbitrary bodies and Content-Type values. Input: one
// byte choosing an encoding, then the Content-Type up to the first line end (when one comes
// within 128 bytes), then the body. Promises: every encoding decodes every body to valid
// UTF-8; UTF-8 and ASCII text decode to themselves; detection names an encoding by its
// canonical name; the body read as the fetcher reads it is valid UTF-8 and is the body decoded
// in the detected encoding.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/charset/charset.h"
#include "platform/text/utf8.h"

namespace {

using platform::text::IsValidUtf8;

// Every encoding of the Encoding Standard, by its name.
constexpr std::array<std::string_view, 40> kEncodings = {
    "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",
    "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",     "ISO-8859-8-I",
    "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",    "ISO-8859-16",
    "KOI8-R",       "KOI8-U",       "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254",   "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",
    "EUC-KR",       "replacement",  "UTF-16BE",     "UTF-16LE",       "x-user-defined"};

bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool HasBom(std::string_view s) {
  return s.starts_with("\xEF\xBB\xBF") || s.starts_with("\xFE\xFF") || s.starts_with("\xFF\xFE");
}

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < needle.size() && match; ++k) {
      char c = haystack[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == needle[k];
    }
    if (match) return true;
  }
  return false;
}

void CheckCanonical(std::string_view name) {
  const auto again = platform::charset::LookupEncoding(name);
  FUZZ_CHECK(again && *again == name, name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view encoding = kEncodings[bytes[0] % kEncodings.size()];
  std::string_view rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  std::string_view content_type;
  if (const auto nl = rest.substr(0, 128).find('\n'); nl != std::string_view::npos) {
    content_type = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
  }
  const std::string body(rest);

  auto decoded = platform::charset::Decode(body, encoding);
  FUZZ_CHECK(decoded.has_value(), std::string(encoding) + ": " + decoded.error().message());
  FUZZ_CHECK(IsValidUtf8(*decoded), encoding);
  if (!HasBom(body)) {
    if (encoding == "UTF-8" && IsValidUtf8(body)) FUZZ_CHECK(*decoded == body, "UTF-8 changed");
    if (encoding == "windows-1252" && IsAscii(body)) FUZZ_CHECK(*decoded == body, "ASCII changed");
  }

  if (const auto meta = platform::charset::PrescanMetaCharset(body)) {
    CheckCanonical(*meta);
    FUZZ_CHECK(*meta != "UTF-16BE" && *meta != "UTF-16LE" && *meta != "x-user-defined", *meta);
  }
  const auto charset = platform::charset::ContentTypeCharset(content_type);
  if (!ContainsNoCase(content_type, "charset")) FUZZ_CHECK(!charset, content_type);

  const std::string_view detected = platform::charset::DetermineEncoding(body, content_type);
  CheckCanonical(detected);
  auto page = platform::charset::ToUTF8(body, content_type);
  FUZZ_CHECK(page.has_value(), page.error().message());
  FUZZ_CHECK(IsValidUtf8(*page), detected);
  auto again = platform::charset::Decode(body, detected);
  FUZZ_CHECK(again && *again == *page, "ToUTF8 differs from decoding in the detected encoding");
  return 0;
}
