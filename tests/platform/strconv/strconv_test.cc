#include "platform/strconv/strconv.h"

#include <gtest/gtest.h>

#include <optional>

namespace platform::strconv {
namespace {

using std::chrono::nanoseconds;

TEST(ParseInt, AcceptsAndRejects) {
  struct {
    std::string_view in;
    // No value means the text must be refused. A special number could not say so, since 0 and both
    // ends of the range are valid results.
    std::optional<std::int64_t> want;
  } cases[] = {
      {"500", 500},
      {"+16", 16},
      {"-1", -1},
      {"0", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {" 500", std::nullopt},  // no white space, anywhere
      {"500 ", std::nullopt},
      {"5e2", std::nullopt},
      {"0x10", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = ParseInt(c.in);
    // The message is read only on failure, because error() may not be called on a result that
    // holds a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? "" : got.error().message());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(ParseInt, ErrorNamesTheInput) {
  // The input is quoted in the message, which makes the leading space visible. Malformed text and
  // a number that is too large end in different words.
  EXPECT_EQ(ParseInt(" 500").error().message(),
            "strconv.ParseInt: parsing \" 500\": invalid syntax");
  EXPECT_EQ(ParseInt("99999999999999999999").error().message(),
            "strconv.ParseInt: parsing \"99999999999999999999\": value out of range");
}

TEST(ParseDuration, AcceptsAndRejects) {
  // One second in nanoseconds, the unit of every want below. The 64-bit limit of
  // 9223372036.854775807 s is 2562047h47m16.854775807s, and the negative side reaches one
  // nanosecond further, so the magnitude cannot be checked without regard to the sign.
  constexpr std::int64_t kS = 1000000000;
  struct {
    std::string_view in;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"720h", 720 * 3600 * kS},
      {"0", 0},
      {"-0", 0},
      {"0s", 0},
      {"1500ms", 1500000000},
      {"-90s", -90 * kS},
      {"+5m", 300 * kS},
      {"1h30m", 5400 * kS},
      {"1.5s", 1500000000},
      {".5s", 500000000},
      {"5.s", 5 * kS},
      {"1us", 1000},
      {"1\u00b5s", 1000},
      {"1\u03bcs", 1000},
      {"3ns", 3},
      {"1.0000000001s", kS},  // finer than a nanosecond is dropped
      {"2562047h47m16.854775807s", INT64_MAX},
      {"-2562047h47m16.854775808s", INT64_MIN},
      {"2562047h47m16.854775808s", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"s", std::nullopt},
      {".s", std::nullopt},
      {"5", std::nullopt},  // missing unit
      {"5d", std::nullopt},
      {"1h 30m", std::nullopt},
      {" 1h", std::nullopt},
      {"99999999999999999999ns", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = ParseDuration(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? "" : got.error().message());
    if (c.want) {
      EXPECT_EQ(got->count(), *c.want);
    }
  }
}

TEST(ParseDuration, ErrorTexts) {
  EXPECT_EQ(ParseDuration("abc").error().message(), "time: invalid duration \"abc\"");
  EXPECT_EQ(ParseDuration("5").error().message(), "time: missing unit in duration \"5\"");
  EXPECT_EQ(ParseDuration("5d").error().message(), "time: unknown unit \"d\" in duration \"5d\"");
}

TEST(Quote, EscapesWhatCannotBePrinted) {
  EXPECT_EQ(Quote("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(Quote("\n\t\x01"), R"("\n\t\x01")");
  // An invalid byte, then a valid "é" (C3 A9), which is kept.
  EXPECT_EQ(Quote("\xff\xc3\xa9"), "\"\\xffé\"");
}

// Whatever the bytes, the escaped text is one line: no byte below 0x20, no DEL, no C1 control
// and no line or paragraph separator survives, and invalid UTF-8 becomes \xNN per byte.
TEST(Quote, HostileBytesStayOnOneLine) {
  struct {
    // The column quoted is for Quote, and escaped is for EscapeUnprintable, which adds no quotes
    // and leaves quotes and backslashes alone. Its result therefore cannot be turned back: a
    // backslash followed by n in the input looks the same as an escaped line end.
    std::string_view in, quoted, escaped;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")", R"(a"b\c)"},
      {"x\ny\rz", R"("x\ny\rz")", R"(x\ny\rz)"},
      {"\x1b[2J\x7f", R"("\x1b[2J\x7f")", R"(\x1b[2J\x7f)"},
      {"nel\u0085", R"("nel\u0085")", R"(nel\u0085)"},
      {"c1\u009b", R"("c1\u009b")", R"(c1\u009b)"},
      {"ls\u2028ps\u2029", R"("ls\u2028ps\u2029")", R"(ls\u2028ps\u2029)"},
      // A lone 0x85 is no character at all.
      {"\x85", R"("\x85")", R"(\x85)"},
      // Overlong forms of "\n" and "/", a UTF-16 surrogate, beyond U+10FFFF, truncated.
      {"\xc0\x8a", R"("\xc0\x8a")", R"(\xc0\x8a)"},
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")", R"(\xe0\x80\xaf)"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")", R"(\xed\xa0\x80)"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")", R"(\xf4\x90\x80\x80)"},
      {"\xe2\x80", R"("\xe2\x80")", R"(\xe2\x80)"},
      // Printable non-ASCII text is kept.
      {"bücher.test/é\u00a0", "\"bücher.test/é\u00a0\"", "bücher.test/é\u00a0"},
  };
  for (const auto& c : cases) {
    // Traces the quoted form, since the raw input would put control bytes into the test output.
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(Quote(c.in), c.quoted);
    EXPECT_EQ(EscapeUnprintable(c.in), c.escaped);
  }
}

}  // namespace
}  // namespace platform::strconv
