#include "platform/text/ascii.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(EqualFoldAscii, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(EqualFoldAscii("Host", "hOST"));
  EXPECT_FALSE(EqualFoldAscii("Host", "Hosts"));
  EXPECT_FALSE(EqualFoldAscii("a", "b"));
  // Only ASCII letters fold: "[" and "{" differ by the same bit as "A" and "a".
  EXPECT_FALSE(EqualFoldAscii("[", "{"));
  EXPECT_TRUE(EqualFoldAscii("", ""));
  EXPECT_TRUE(EqualFoldAscii("HTTPS", "https"));
  EXPECT_FALSE(EqualFoldAscii("\xC3\x89", "\xC3\xA9"));  // É and é stay apart
  EXPECT_FALSE(EqualFoldAscii("\xC4\xB0", "i"));
}

TEST(AsciiLower, MapsAToZOnly) {
  EXPECT_EQ(AsciiLower("Content-TYPE: @[`{"), "content-type: @[`{");
  EXPECT_EQ(AsciiLower("\xC3\x89Z\xFF"), "\xC3\x89z\xFF");
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('\xC9'), '\xC9');
}

// Every byte against the sets spelled out: a range check off by one, or a non-ASCII byte taken
// for a letter through sign extension, shows here.
TEST(AsciiClasses, DigitsLettersAndHexDigitsExactly) {
  constexpr std::string_view kDigits = "0123456789";
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr std::string_view kHex = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const bool digit = kDigits.find(c) != std::string_view::npos;
    const bool letter = kLetters.find(c) != std::string_view::npos;
    EXPECT_EQ(IsAsciiDigit(c), digit);
    EXPECT_EQ(IsAsciiAlpha(c), letter);
    EXPECT_EQ(IsAsciiAlnum(c), digit || letter);
    const std::size_t hex = kHex.find(AsciiLower(c));
    EXPECT_EQ(AsciiHexValue(c), hex == std::string_view::npos ? -1 : static_cast<int>(hex));
    EXPECT_EQ(IsAsciiHexDigit(c), hex != std::string_view::npos);
  }
}

TEST(TrimAsciiBlank, TrimsOnlySpacesAndTabs) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t ", ""},
      {"\t gzip ;q=1 \t", "gzip ;q=1"},
      {"\r\nx\n", "\r\nx\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(TrimAsciiBlank(c.in), c.want);
  }
}

TEST(TrimAsciiSpace, TrimsTabLineFeedFormFeedCarriageReturnAndSpace) {
  struct {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t\n\f\r", ""},
      {"\t x y \r\n", "x y"},
      {"\vx\v", "\vx\v"},  // vertical tab is no HTML white space
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {std::string_view("\0x", 2), std::string_view("\0x", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(TrimAsciiSpace(c.in), c.want);
  }
  for (char c : std::string_view(" \t\n\f\r")) EXPECT_TRUE(IsAsciiSpace(c)) << int{c};
  for (char c : std::string_view("\v\0x\x85\xA0", 5)) EXPECT_FALSE(IsAsciiSpace(c)) << int{c};
}

}  // namespace
}  // namespace platform::text
