#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace platform::json {
namespace {

using namespace std::string_view_literals;

std::string Quoted(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

TEST(AppendQuoted, EscapesAndRepairs) {
  // Each byte of an ill-formed sequence becomes its own U+FFFD, EF BF BD: the truncated E2 82
  // gives two and the surrogate ED A0 80 three, while a valid byte after them is kept. The input
  // with NUL bytes needs the sv suffix, since a view made from a plain literal stops at the first
  // NUL.
  struct {
    std::string_view name;
    std::string_view in;
    std::string_view want;  // without the surrounding quotes
  } cases[] = {
      {"plain ascii", "abc XYZ 09 /~\x7f", "abc XYZ 09 /~\x7f"},
      {"empty", "", ""},
      {"quote and backslash", R"(a"b\c)", R"(a\"b\\c)"},
      {"html characters", "<a href='x'>&amp;</a>",
       R"(\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e)"},
      {"short escapes", "\n\r\t", R"(\n\r\t)"},
      // Only \n \r \t have short forms; a writer using \b or \f would differ byte-wise.
      {"other controls", "\x00\x01\b\f\x0b\x1b\x1f"sv,
       R"(\u0000\u0001\u0008\u000c\u000b\u001b\u001f)"},
      {"valid multibyte kept raw", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
       "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
      {"line and paragraph separators", "a\xE2\x80\xA8z\xE2\x80\xA9", R"(a\u2028z\u2029)"},
      {"neighbours of the separators stay raw", "\xE2\x80\xA7\xE2\x80\xAA",
       "\xE2\x80\xA7\xE2\x80\xAA"},
      {"lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
      {"truncated sequence at end, one per byte", "a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated sequence before ascii", "\xE2\x82z", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"overlong two-byte", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong three-byte", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate encoding", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"last scalar before surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"lead bytes that never occur", "\xF5\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"invalid byte next to an escape", "<\xFF>", "\\u003c\xEF\xBF\xBD\\u003e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quoted(c.in), "\"" + std::string(c.want) + "\"");
  }
}

TEST(AppendQuoted, AppendsToExistingText) {
  std::string out = "x=";
  // What the caller has already written must stay in front of the opening quote, unescaped.
  AppendQuoted(out, "a&b");
  EXPECT_EQ(out, R"(x="a\u0026b")");
}

TEST(Base64, StandardAlphabetWithPadding) {
  // "f" is 01100110: its first six bits are 25, Z, and the other two, filled up with zeros to
  // 100000, are 32, g; two "=" complete the group of four. FB FF BF splits into 62, 63, 62, 63,
  // which gives "+/+/".
  struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // High bit set and the two last alphabet characters; a URL-safe alphabet gives "-_".
      {"\xFB\xFF\xBF", "+/+/"},
      {"\x00\x00"sv, "AAA="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Base64(c.in), c.want);
  }
}

// Texts past the encoder's slice of 3 MiB: a slice lost, doubled or cut off its NUL shows as
// a wrong length or a group that differs where two slices meet.
TEST(Base64, TextsLongerThanOneSliceRoundTrip) {
  constexpr std::size_t kSlice = 3 << 20;
  std::string bytes(2 * kSlice + 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  const std::string encoded = Base64(bytes);
  ASSERT_EQ(encoded.size(), (bytes.size() + 2) / 3 * 4);
  for (std::size_t at : {std::size_t{0}, kSlice - 3, kSlice, 2 * kSlice - 3}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(encoded.substr(at / 3 * 4, 4), Base64(bytes.substr(at, 3)));
  }
  EXPECT_EQ(encoded.substr(encoded.size() - 4), Base64(bytes.substr(2 * kSlice)));
  EXPECT_EQ(DecodeBase64(encoded), bytes);
}

TEST(DecodeBase64, ReadsBackWhatBase64WritesAndNothingElse) {
  // Lengths 0 to 4 cover each remainder modulo 3 and so each amount of padding; the last input
  // also ends in a NUL that must survive.
  for (std::string_view bytes : {""sv, "f"sv, "fo"sv, "foo"sv, "foob"sv, "\xFB\xFF\xBF\x00"sv}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(DecodeBase64(Base64(bytes)), std::string(bytes));
  }
  // Each would be read as some bytes by a lenient decoder, so a damaged stored value would
  // pass for an image.
  for (std::string_view bad : {"Zg"sv, "Zg="sv, "Zh=="sv, "Zm9=="sv, "Z==="sv, "Zg=A"sv, "Zm9v\n"sv,
                               "Zm 9"sv, "Zm-_"sv, "===="sv}) {
    SCOPED_TRACE(bad);
    // "Zh==" is the subtle one: h is 100001, whose last four bits belong to no byte, and a decoder
    // that drops them reads "f", just as from "Zg==". The others have missing or misplaced
    // padding, white space or URL-safe characters.
    EXPECT_EQ(DecodeBase64(bad), std::nullopt);
  }
}

TEST(Writer, CompactNestedValuesInWrittenOrder) {
  // No call asks for a comma or colon, so the writer must place them itself, also after a closed
  // {} or []. Keys keep the order of the calls, z before a, and are escaped like strings.
  Writer w;
  w.BeginObject()
      .Key("z")
      .Int(1)
      .Key("a")
      .BeginArray()
      .Null()
      .Bool(true)
      .Bool(false)
      .String("s")
      .BeginObject()
      .EndObject()
      .BeginArray()
      .EndArray()
      .Int(-2)
      .EndArray()
      .Key("<k>")
      .Base64("hi")
      .Key("o")
      .BeginObject()
      .Key("n")
      .Null()
      .EndObject()
      .EndObject();
  EXPECT_EQ(w.str(),
            R"({"z":1,"a":[null,true,false,"s",{},[],-2],"\u003ck\u003e":"aGk=","o":{"n":null}})");
}

TEST(Writer, IntegerExtremes) {
  // The lowest int64 has no positive counterpart, so code that negates before printing would
  // overflow on it.
  Writer w;
  w.BeginArray()
      .Int(0)
      .Int(std::numeric_limits<std::int64_t>::max())
      .Int(std::numeric_limits<std::int64_t>::min())
      .EndArray();
  EXPECT_EQ(w.str(), "[0,9223372036854775807,-9223372036854775808]");
}

TEST(Writer, TakeLeavesAnEmptyWriterForTheNextValue) {
  // The prefix is kept as it is and does not count as a value, so no comma follows it.
  Writer w(std::string("prefix "));
  w.String("a");
  EXPECT_EQ(w.Take(), R"(prefix "a")");
  // Take must also reset the separator state, or this value would come out with a comma before it.
  w.String("b");
  EXPECT_EQ(w.str(), R"("b")");
}

}  // namespace
}  // namespace platform::json
