/*
 * Checks DetectContentType, which names a MIME type from the leading bytes of some data. One test
 * walks a table that pairs a short byte string with the exact answer expected, charset parameter
 * included, and covers markup, binary signatures, byte order marks and near misses. The near
 * misses expect the plain text or binary fallback, so they show where a signature stops matching.
 * The other test pins how many bytes count towards the answer.
 */
#include "platform/http/sniff.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kBinary = "application/octet-stream";

// Literals are split where a hex escape would swallow the letter after it.
TEST(DetectContentType, Table) {
  // The sv suffix matters for rows with zero bytes: it takes the length from the literal, so the
  // icon row has four bytes, while conversion from a plain C string would stop at the first zero
  // and give none. In the mp4 row the leading size 0x18 is 24, which fits in the 32 bytes given;
  // in the next row 0x40 is 64, but the data has 20 bytes.
  struct {
    std::string_view name;
    std::string_view data;
    std::string_view want;
  } cases[] = {
      {"empty", ""sv, kText},
      {"binary", "\x01\x02\x03"sv, kBinary},
      {"html mixed case", "<HtMl><bOdY>blah blah blah</body></html>"sv, kHtml},
      {"html upper", "<HTML></HTML>"sv, kHtml},
      {"html after spaces", "   <!DOCTYPE HTML>..."sv, kHtml},
      {"html after CRLF", "\r\n<html>..."sv, kHtml},
      {"comment", "<!-- x -->"sv, kHtml},
      {"paragraph", "<p>hi"sv, kHtml},
      {"bold", "<b>hi"sv, kHtml},
      {"tag needs a terminator", "<ABBR>x"sv, kText},
      {"tag cut short", "<html"sv, kText},
      {"plain text", "This is not HTML. It has \xE2\x98\x83 though."sv, kText},
      {"xml", "\n<?xml!"sv, "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.4"sv, "application/pdf"},
      {"pdf needs no leading space", " %PDF-1.4"sv, kText},
      {"postscript", "%!PS-Adobe-3.0"sv, "application/postscript"},
      {"utf-16be bom",
       "\xFE\xFF\x00"
       "A"sv,
       "text/plain; charset=utf-16be"},
      {"utf-16le bom",
       "\xFF\xFE"
       "A\x00"sv,
       "text/plain; charset=utf-16le"},
      {"utf-16 bom needs four bytes", "\xFE\xFF"sv, kText},
      {"utf-8 bom", "\xEF\xBB\xBFhello"sv, kText},
      {"icon", "\x00\x00\x01\x00"sv, "image/x-icon"},
      {"cursor", "\x00\x00\x02\x00"sv, "image/x-icon"},
      {"bmp", "BMxxxx"sv, "image/bmp"},
      {"gif87", "GIF87a"sv, "image/gif"},
      {"gif89", "GIF89a..."sv, "image/gif"},
      {"webp", "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp"},
      {"png", "\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"},
      {"jpeg", "\xFF\xD8\xFF"sv, "image/jpeg"},
      {"aiff",
       "FORM\x00\x00\x00\x00"
       "AIFFCOMM"sv,
       "audio/aiff"},
      {"mp3", "ID3\x03\x00\x00\x00\x00\x0f"sv, "audio/mpeg"},
      {"ogg", "OggS\x00\x02"sv, "application/ogg"},
      {"not ogg", "oggS\x00"sv, kBinary},
      {"midi", "MThd\x00\x00\x00\x06\x00\x01"sv, "audio/midi"},
      {"avi",
       "RIFF,O\n\x00"
       "AVI LIST"sv,
       "video/avi"},
      {"wave", "RIFF,\x00\x00\x00WAVEfmt \x12\x00\x00\x00\x06"sv, "audio/wave"},
      {"mp4",
       "\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00mp42isom<\x06t\xbfmdat"sv,
       "video/mp4"},
      {"mp4 box longer than data",
       "\x00\x00\x00\x40"
       "ftypmp42\x00\x00\x00\x00mp42"sv,
       kBinary},
      {"webm", "\x1A\x45\xDF\xA3"sv, "video/webm"},
      {"eot", "0123456789012345678901234567890123LPxx"sv, "application/vnd.ms-fontobject"},
      {"ttf", "\x00\x01\x00\x00\x00\x17"sv, "font/ttf"},
      {"otf", "OTTO"sv, "font/otf"},
      {"ttc", "ttcf"sv, "font/collection"},
      {"woff", "wOFF\x00\x01"sv, "font/woff"},
      {"woff2", "wOF2"sv, "font/woff2"},
      {"gzip", "\x1f\x8b\x08\x08"sv, "application/x-gzip"},
      {"zip", "PK\x03\x04"sv, "application/zip"},
      {"rar 1.5", "Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
      {"rar 5", "Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
      {"wasm", "\x00\x61\x73\x6D\x01"sv, "application/wasm"},
      {"escape and form feed are text", "a\x1B[0m\x0C"sv, kText},
      {"vertical tab is binary", "a\x0B"sv, kBinary},
  };
  for (const auto& c : cases) {
    // A mismatch does not stop the loop, and the rows share one line of code, so the trace is what
    // tells them apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectContentType(c.data), c.want);
  }
}

// Bytes past the first 512 must not change the verdict.
TEST(DetectContentType, LooksAtFirst512BytesOnly) {
  // The control byte lands at index 512, the first one outside the window.
  std::string text(512, 'a');
  EXPECT_EQ(DetectContentType(text + '\x01'), kText);
  // Here it lands at index 511, the last one inside, so a limit off by one in either direction
  // fails one of the two checks.
  std::string binary(511, 'a');
  EXPECT_EQ(DetectContentType(binary + '\x01'), kBinary);
}

}  // namespace
}  // namespace platform::http
