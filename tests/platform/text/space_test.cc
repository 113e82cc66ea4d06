#include "platform/text/space.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(IsUnicodeSpace, CoversTheWhiteSpaceProperty) {
  for (char32_t c :
       {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
        U'\u2005', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(IsUnicodeSpace(c)) << static_cast<std::uint32_t>(c);
  }
  // Neighbours and look-alikes without the property.
  for (char32_t c : {U'\0', U'\x08', U'\x0E', U'\x1F', U'x', U'\u0084', U'\u0086', U'\u180E',
                     U'\u200B', U'\u2027', U'\u202A', U'\u2060', U'\uFEFF', U'\uFFFD'}) {
    EXPECT_FALSE(IsUnicodeSpace(c)) << static_cast<std::uint32_t>(c);
  }
}

TEST(TrimUnicodeSpace, TrimsWholeWhiteSpaceCharactersAtBothEnds) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"x", "x"},
      {"\u00a0 x y\t\u2003", "x y"},
      {"\v\f\rx\u0085\u3000", "x"},
      {"\u2028\u2029\u202f\u205f\u1680x\u2000\u200a", "x"},
      {"a \u3000 b", "a \u3000 b"},  // inner space stays
      // An invalid byte is not white space and stops the trimming.
      {"x\xff", "x\xff"},
      {"\xff x", "\xff x"},
      {"x \x80", "x \x80"},
      // Part of a space's encoding is no space.
      {"\x80\x80x", "\x80\x80x"},
      {"x\xE3\x80", "x\xE3\x80"},
      {"x\x80\x80", "x\x80\x80"},
      {"\xE3\x80\x80\x80x", "\x80x"},
      {"x\xE2\xE3\x80\x80", "x\xE2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(TrimUnicodeSpace(c.in), c.want);
  }
}

}  // namespace
}  // namespace platform::text
