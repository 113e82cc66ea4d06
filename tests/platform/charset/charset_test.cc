/*
 * Follows a page from raw bytes to UTF-8: a label is mapped to an encoding name, a charset is read
 * from the Content-Type header or from a meta element, one source is chosen, and the bytes are
 * decoded. Table tests pin each step on its own, and the last test runs them together through
 * ToUTF8. Two sweeps then take every name in kEncodings through Decode, once with plain ASCII and
 * once with random bytes. Malformed input has to come out as U+FFFD, while an unknown label is an
 * error.
 */
#include "platform/charset/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"

namespace platform::charset {
namespace {

// Matching ignores case and the white space around a label, but not inside it: "  UTF8\t" is found
// and "utf 8" is not. Many labels share one name, and an unknown label gives nullopt rather than a
// default.
TEST(LookupEncoding, MapsLabelsToNames) {
  struct {
    std::string_view label;
    std::optional<std::string_view> want;
  } cases[] = {
      {"utf-8", "UTF-8"},
      {"  UTF8\t", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"ISO-8859-1", "windows-1252"},  // the standard decodes latin-1 as windows-1252
      {"us-ascii", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"},
      {"gb2312", "GBK"},
      {"big5-hkscs", "Big5"},
      {"sjis", "Shift_JIS"},
      {"Windows-31J", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"iso-2022-kr", "replacement"},
      {"utf-16", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"logical", "ISO-8859-8-I"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"x-user-defined", "x-user-defined"},
      {"", std::nullopt},
      {"utf-7", std::nullopt},
      {"utf 8", std::nullopt},
      {"\xC2\xA0utf-8", std::nullopt},  // only ASCII white space is ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LookupEncoding(c.label), c.want);
  }
}

TEST(ContentTypeCharset, ReadsTheParameter) {
  struct {
    std::string_view in;
    // The label comes back as written, not mapped to an encoding name, so latin1 stays latin1.
    // Quoted values lose their quotes and backslashes, and a charset inside another parameter's
    // quotes is skipped: a="x;charset=koi8-r"; charset=utf-8 gives utf-8.
    std::optional<std::string> want;
  } cases[] = {
      {"text/html; charset=utf-8", "utf-8"},
      {"text/html;charset=Shift_JIS", "Shift_JIS"},
      {"text/html; foo=bar; CharSet = latin1 ", "latin1"},
      {"text/html; charset=\"euc-\\\"jp\"; x=y", "euc-\"jp"},
      {"text/html; a=\"x;charset=koi8-r\"; charset=utf-8", "utf-8"},
      {"text/html; flag; charset=big5", "big5"},
      {"text/html", std::nullopt},
      {"text/html; charset", std::nullopt},
      {"text/html; xcharset=utf-8", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ContentTypeCharset(c.in), c.want);
  }
}

TEST(PrescanMetaCharset, FindsTheDeclaration) {
  // The meta element starts at offset 3 + 1024 = 1027, too far into the page for the prescan to
  // count it, so nullopt is expected.
  const std::string farAway = "<p>" + std::string(1024, 'x') + "<meta charset=koi8-r>";
  struct {
    std::string_view page;
    // An encoding name, not the label found. Two names are swapped on the way: a declared utf-16le
    // gives UTF-8, since a page whose meta element can be read as ASCII is not UTF-16, and
    // x-user-defined gives windows-1252.
    std::optional<std::string_view> want;
  } cases[] = {
      {"<meta charset=\"utf-8\">", "UTF-8"},
      {"<!doctype html><html><head><META CHARSET=Shift_JIS>", "Shift_JIS"},
      {"<meta/charset='euc-kr'/>", "EUC-KR"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">",
       "ISO-8859-2"},
      {"<meta content='text/html;charset = \"koi8-r\"' http-equiv=content-type>", "KOI8-R"},
      // A content attribute counts only with the pragma.
      {"<meta content=\"text/html; charset=koi8-r\">", std::nullopt},
      // Comments, other tags' attributes and processing instructions hide what they hold.
      {"<!-- <meta charset=koi8-r> --><meta charset=big5>", "Big5"},
      {"<!--><meta charset=koi8-r>", "KOI8-R"},
      {"<a title=\"<meta charset=koi8-r>\"><meta charset=gbk>", "GBK"},
      {"<?xml <meta charset=koi8-r>?><meta charset=gbk>", "GBK"},
      {"<metax charset=koi8-r><meta charset=gbk>", "GBK"},
      // An unknown label decides its meta element; the next one may still declare.
      {"<meta charset=bogus><meta charset=koi8-r>", "KOI8-R"},
      {"<meta charset=bogus http-equiv=content-type content='charset=koi8-r'>", std::nullopt},
      {"<meta charset=koi8-r charset=utf-8>", "KOI8-R"},
      {"<meta charset=utf-16le>", "UTF-8"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      {"<meta charset=\"utf-8", std::nullopt},
      {farAway, std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Cut to 80 bytes because farAway would put over a thousand into the trace.
    SCOPED_TRACE(c.page.substr(0, 80));
    EXPECT_EQ(PrescanMetaCharset(c.page), c.want);
  }
}

// The order is byte order mark, header charset, meta element, then a test for valid UTF-8 with at
// least one non-ASCII byte, and windows-1252 when nothing else decides. A source with an unknown
// label is passed over, so charset=nonsense leaves the choice to the meta element.
TEST(DetermineEncoding, TakesTheSourcesInOrder) {
  // The lead byte C3 is byte 1024 and A9 falls outside the tested part. A sequence cut by that
  // limit must not count as invalid, whereas one cut by the real end of the page, as in "caf\xC3",
  // does. The cases hold views of these strings, which therefore have to outlive the table.
  const std::string cutUTF8 = std::string(1023, 'a') + "\xC3\xA9";  // é across byte 1024
  // The bad byte sits at offset 2 + 1100 = 1102, beyond the tested part. The é in front is needed,
  // because pure ASCII would give windows-1252.
  const std::string lateBadUTF8 = "\xC3\xA9" + std::string(1100, 'a') + "\xFF";
  struct {
    std::string_view name;
    std::string_view content, contentType, want;
  } cases[] = {
      {"UTF-8 BOM beats the header", "\xEF\xBB\xBFx", "text/html; charset=koi8-r", "UTF-8"},
      {"UTF-16BE BOM", "\xFE\xFF\0x", "", "UTF-16BE"},
      {"UTF-16LE BOM", "\xFF\xFEx\0", "text/html; charset=utf-8", "UTF-16LE"},
      {"header beats meta", "<meta charset=koi8-r>\xC3\xA9", "text/html; charset=gbk", "GBK"},
      {"header UTF-16 is honoured", "x", "text/html; charset=utf-16", "UTF-16LE"},
      {"unknown header charset falls to meta", "<meta charset=koi8-r>",
       "text/html; charset=nonsense", "KOI8-R"},
      {"meta beats the UTF-8 test", "<meta charset=iso-8859-5>\xC3\xA9", "", "ISO-8859-5"},
      {"valid UTF-8 with high bytes", "caf\xC3\xA9", "text/html", "UTF-8"},
      {"sequence cut at byte 1024", cutUTF8, "", "UTF-8"},
      {"only the first 1024 bytes are tested", lateBadUTF8, "", "UTF-8"},
      {"invalid UTF-8", "caf\xE9 au lait", "", "windows-1252"},
      {"sequence cut by the end of the page", "caf\xC3", "", "windows-1252"},
      {"plain ASCII", "<p>hello</p>", "", "windows-1252"},
      {"empty", "", "", "windows-1252"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetermineEncoding(c.content, c.contentType), c.want);
  }
}

// The number of U+FFFD matters as well as their place. E0 80 80 gives three, because 80 cannot
// follow E0 and each byte then fails alone, but F0 9F 98 at the end gives one, being a valid start
// that was cut short. After the cut E6 97 the "<" is kept, so a broken character does not swallow
// markup.
TEST(Decode, ConvertsToUTF8) {
  struct {
    std::string_view name;
    // Views of data holding zero bytes are given a length, as they would otherwise end at the
    // first zero. Some literals are split because a \x escape takes all the hex digits after it:
    // "\xAA" followed directly by b would be read as one escape.
    std::string_view bytes, label, want;
  } cases[] = {
      {"windows-1252", "caf\xE9 \x80 \x93q\x94", "windows-1252",
       "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      // Bytes Microsoft left undefined are C1 controls in the standard, not errors.
      {"windows-1252 C1", "\x81\x8D\x8F\x90\x9D", "windows-1252",
       "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"Shift_JIS", "\x93\xFA\x96\x7B", "shift_jis", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"Shift_JIS NEC extension", "\x87\x40", "Shift_JIS", "\xE2\x91\xA0"},  // circled 1
      {"EUC-KR as windows-949", "\xC7\xD1", "euc-kr", "\xED\x95\x9C"},
      {"GBK as gb18030", "\x81\x30\x81\x30", "gbk", "\xC2\x80"},
      {"KOI8-R", "\xF0\xD2\xC9", "koi8-r", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"UTF-16LE", std::string_view("h\0i\0", 4), "utf-16le", "hi"},
      {"UTF-16BE odd tail", std::string_view("\0h\0", 3), "utf-16be", "h\xEF\xBF\xBD"},
      {"UTF-16LE lone surrogate",
       std::string_view("\x00\xD8"
                        "a\0",
                        4),
       "utf-16le",
       "\xEF\xBF\xBD"
       "a"},
      {"BOM overrides the label",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "windows-1252", "caf\xC3\xA9"},
      {"UTF-16 BOM removed", std::string_view("\xFF\xFEh\0", 4), "utf-8", "h"},
      {"undefined byte",
       "a\xAA"
       "b",
       "windows-1253",
       "a\xEF\xBF\xBD"
       "b"},
      {"x-user-defined", "a\x80\xFF", "x-user-defined", "a\xEF\x9E\x80\xEF\x9F\xBF"},
      {"replacement", "anything", "iso-2022-kr", "\xEF\xBF\xBD"},
      {"replacement of nothing", "", "replacement", ""},
      {"UTF-8 valid", "caf\xC3\xA9", "utf-8", "caf\xC3\xA9"},
      {"UTF-8 bad lead",
       "a\xFF"
       "b",
       "utf-8",
       "a\xEF\xBF\xBD"
       "b"},
      {"UTF-8 overlong: each byte", "\xE0\x80\x80", "utf-8",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"UTF-8 surrogate", "\xED\xA0\x80", "utf-8", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"UTF-8 cut at the end: one", "a\xF0\x9F\x98", "utf-8", "a\xEF\xBF\xBD"},
      {"UTF-8 cut before ASCII", "\xE6\x97<", "utf-8", "\xEF\xBF\xBD<"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Building the string from the view keeps embedded zero bytes, which the UTF-16 cases depend
    // on.
    auto got = Decode(std::string(c.bytes), c.label);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// Every encoding of the Encoding Standard's table that decodes to text.
constexpr std::string_view kEncodings[] = {
    "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",
    "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",     "ISO-8859-8-I",
    "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",    "ISO-8859-16",
    "KOI8-R",       "KOI8-U",       "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254",   "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",
    "EUC-KR",       "UTF-16BE",     "UTF-16LE",     "x-user-defined"};

// Every encoding of the table must open on this system; a wrong converter name would only
// show on the first page that uses it.
TEST(Decode, EveryEncodingDecodesAscii) {
  for (std::string_view name : kEncodings) {
    if (name.starts_with("UTF-16")) continue;  // ASCII bytes are not ASCII there
    SCOPED_TRACE(name);
    // A name has to be a label for itself, since the names are passed to Decode as labels here and
    // in the random test.
    ASSERT_EQ(LookupEncoding(name), name);
    auto got = Decode("<link rel=icon>", name);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, "<link rel=icon>");
  }
}

// Whatever a server sends, the page handed on is valid UTF-8: random bytes in every encoding,
// with the lead bytes and escape sequences of the multi-byte encodings mixed in so that their
// converters meet cut-off and malformed sequences, not only single bytes.
TEST(Decode, RandomBytesInEveryEncodingGiveValidUTF8) {
  // The zero byte needs an explicit length, or its view would hold nothing.
  const std::string_view pieces[] = {"\x1B$B",   "\x1B(B",
                                     "\x1B(J",   "\x1B$@",
                                     "\x81\x30", "\xFE",
                                     "\x8E",     "\x8F",
                                     "\xA1",     "\xED\xA0",
                                     "\xF4\x90", "\xEF\xBB\xBF",
                                     "\xFF\xFE", std::string_view("\0", 1)};
  // The checker itself refuses overlong forms, surrogates, code points past U+10FFFF and cuts.
  for (std::string_view bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE6\x97"}) {
    // PrintToString escapes the bytes, so a failure message stays readable.
    ASSERT_FALSE(platform::text::IsValidUtf8(bad)) << ::testing::PrintToString(bad);
  }
  ASSERT_TRUE(platform::text::IsValidUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  // The seed is fixed, and the standard defines the exact output of mt19937. Taking remainders
  // instead of using a library distribution, whose results may differ between implementations,
  // makes a failing input come back on every run.
  std::mt19937 random(20261215);
  for (std::string_view name : kEncodings) {
    SCOPED_TRACE(name);
    for (int round = 0; round < 300; ++round) {
      std::string bytes;
      // Between 0 and 23 parts, so some rounds decode nothing at all.
      const int parts = static_cast<int>(random() % 24);
      for (int p = 0; p < parts; ++p) {
        // About a third of the parts are pieces from the list and the rest are single bytes, so
        // sequences get started and then broken off.
        if (random() % 3 == 0) {
          bytes += pieces[random() % std::size(pieces)];
        } else {
          bytes += static_cast<char>(random() % 256);
        }
      }
      auto got = Decode(bytes, name);
      // Malformed bytes may change the text but must not make Decode fail.
      ASSERT_TRUE(got) << got.error().message();
      ASSERT_TRUE(platform::text::IsValidUtf8(*got)) << "from " << ::testing::PrintToString(bytes);
    }
  }
}

// The error quotes the label as it was given.
TEST(Decode, UnknownLabelFails) {
  auto got = Decode("x", "utf-7");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "charset: unknown encoding \"utf-7\"");
}

// The header names no charset, so the meta element decides. Only the bytes are converted: the
// result still declares shift_jis although it is now UTF-8, so choosing an encoding from the
// result again would pick the wrong one.
TEST(ToUTF8, DecodesAPageByItsDeclaration) {
  auto got = ToUTF8("<meta charset=shift_jis><title>\x93\xFA\x96\x7B</title>", "text/html");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "<meta charset=shift_jis><title>\xE6\x97\xA5\xE6\x9C\xAC</title>");
}

}  // namespace
}  // namespace platform::charset
