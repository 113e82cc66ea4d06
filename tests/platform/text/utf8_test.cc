/*
 * Pins down how UTF-8 is read, written and checked. The decoder is tested one character at a time,
 * with its code, length and status. The encoder's output is also fed back through the decoder, so
 * the two must agree. The validator judges whole texts.
 */
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(DecodeUtf8, ReadsOneCharacterOrTheMaximalIllFormedSubpart) {
  constexpr auto kValid = Utf8Status::kValid;
  constexpr auto kInvalid = Utf8Status::kInvalid;
  constexpr auto kTruncated = Utf8Status::kTruncated;
  // The length tells a reader how far to advance; only empty input gives 0. In "\xE2\x82x" the
  // second byte fits and "x" does not, so two bytes are consumed and "x" is left for the next
  // call. In "\xE0\x80\xAF" the second byte already cannot follow E0, so only one is. A sequence
  // is truncated, not invalid, when the text ends while more bytes could still complete it. A
  // well-formed U+FFFD is valid, so the status and not the code tells an error apart.
  struct {
    std::string_view in;
    char32_t code;
    std::size_t length;
    Utf8Status status;
  } cases[] = {
      {"", kReplacementChar, 0, kTruncated},
      {std::string_view("\0x", 2), 0, 1, kValid},
      {"A!", 'A', 1, kValid},
      {"\x7F", 0x7F, 1, kValid},
      {"\xC2\x80", 0x80, 2, kValid},
      {"\xC3\xA9x", 0xE9, 2, kValid},
      {"\xDF\xBF", 0x7FF, 2, kValid},
      {"\xE0\xA0\x80", 0x800, 3, kValid},
      {"\xE2\x82\xAC", 0x20AC, 3, kValid},
      {"\xED\x9F\xBF", 0xD7FF, 3, kValid},
      {"\xEE\x80\x80", 0xE000, 3, kValid},
      {"\xEF\xBF\xBD", 0xFFFD, 3, kValid},
      {"\xF0\x90\x80\x80", 0x10000, 4, kValid},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, kValid},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, kValid},
      // Stray continuation bytes and bytes that never occur in UTF-8.
      {"\x80", kReplacementChar, 1, kInvalid},
      {"\xBF\x80", kReplacementChar, 1, kInvalid},
      {"\xF8\x88\x80\x80\x80", kReplacementChar, 1, kInvalid},
      {"\xFF", kReplacementChar, 1, kInvalid},
      // Overlong forms.
      {"\xC0\xAF", kReplacementChar, 1, kInvalid},
      {"\xC1\xBF", kReplacementChar, 1, kInvalid},
      {"\xE0\x80\xAF", kReplacementChar, 1, kInvalid},
      {"\xE0\x9F\xBF", kReplacementChar, 1, kInvalid},
      {"\xF0\x80\x80\xAF", kReplacementChar, 1, kInvalid},
      {"\xF0\x8F\xBF\xBF", kReplacementChar, 1, kInvalid},
      // Surrogates and values past U+10FFFF.
      {"\xED\xA0\x80", kReplacementChar, 1, kInvalid},
      {"\xED\xBF\xBF", kReplacementChar, 1, kInvalid},
      {"\xF4\x90\x80\x80", kReplacementChar, 1, kInvalid},
      {"\xF5\x80\x80\x80", kReplacementChar, 1, kInvalid},
      // A sequence broken off by a byte that cannot continue it.
      {"\xC3x", kReplacementChar, 1, kInvalid},
      {"\xE2\x82x", kReplacementChar, 2, kInvalid},
      {"\xF0\x9F\x98\xC3\xA9", kReplacementChar, 3, kInvalid},
      // A sequence cut off by the end of the text.
      {"\xC3", kReplacementChar, 1, kTruncated},
      {"\xE2\x82", kReplacementChar, 2, kTruncated},
      {"\xF0\x9F\x98", kReplacementChar, 3, kTruncated},
      {"\xE0", kReplacementChar, 1, kTruncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    const Utf8Char got = DecodeUtf8(c.in);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.status, c.status);
    // A truncated character is not valid either.
    EXPECT_EQ(got.valid(), c.status == kValid);
  }
}

TEST(AppendUtf8, EncodesScalarValuesAndReplacesTheRest) {
  // The codes lie on both sides of each step in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
  // 0x10000. Surrogates and codes above 0x10FFFF have no encoding and become U+FFFD.
  struct {
    char32_t code;
    std::string_view want;
  } cases[] = {
      {0, std::string_view("\0", 1)},
      {'a', "a"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.code));
    // The leading "<" shows that existing content is kept; substr(1) removes it before decoding.
    std::string out = "<";
    AppendUtf8(out, c.code);
    EXPECT_EQ(out, "<" + std::string(c.want));
    // Replaced codes are left out of the round trip, since they would read back as U+FFFD and not
    // as the code put in.
    if (c.want != "\xEF\xBF\xBD") {
      const Utf8Char back = DecodeUtf8(out.substr(1));
      EXPECT_TRUE(back.valid());
      EXPECT_EQ(back.code, c.code);
      EXPECT_EQ(back.length, c.want.size());
    }
  }
}

TEST(IsValidUtf8, AcceptsOnlyWellFormedText) {
  // One bad byte anywhere makes the whole text invalid, and so does a character cut off at the
  // end.
  struct {
    std::string_view in;
    bool want;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true},
      {"\xE2\x82\xAC\xF4\x8F\xBF\xBF", true},
      {"caf\xC3", false},   // truncated
      {"\xC0\x80", false},  // overlong NUL
      {"\xE0\x80\x80", false},
      {"\xED\xA0\x80", false},  // surrogate
      {"\xF4\x90\x80\x80", false},
      {"x\x80y", false},
      {"\xFE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(IsValidUtf8(c.in), c.want);
  }
}

}  // namespace
}  // namespace platform::text
