#include "platform/net/idna.h"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

TEST(ToASCII, PlainPunycode) {
  struct {
    std::string_view in;
    std::string_view want;  // empty: an error
  } cases[] = {
      {"example.com", "example.com"},
      {"bücher.de", "xn--bcher-kva.de"},
      {"münchen.de:8080", "xn--mnchen-3ya.de:8080"},
      // No case mapping or normalisation: upper-case letters stay and change the encoding.
      {"Bücher.de", "xn--Bcher-kva.de"},
      {"例え.テスト", "xn--r8jz45g.xn--zckzah"},
      {"xn--bcher-kva.de", "xn--bcher-kva.de"},
      {"xn--.de", "xn--.de"},
      // RFC 3492 sample (L): a mixed label, encoded as given.
      {"3年B組金八先生", "xn--3B-ww4c5e180e575a65lsy2b"},
      {"", ""},
      {"a..b.", "a..b."},
      // "xn--" labels must decode.
      {"xn--a-.de", "xn--a-.de"},
      {"xn---abc.de", ""},
      {"xn--bcher-kva!.de", ""},
      {"xn--ü.de", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = ToASCII(c.in);
    if (c.want.empty() && !c.in.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().message().starts_with("idna: invalid label \"xn--"))
          << got.error().message();
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(Punycode, RoundTripsRFC3492Samples) {
  struct {
    std::u32string decoded;
    std::string_view encoded;
  } cases[] = {
      // (A) Arabic (Egyptian)
      {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631"
       U"\u0628\u064A\u061F",
       "egbpdaj6bu4bxfgehfvwxn"},
      // (B) Chinese (simplified)
      {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
      // (S) -> $1.00 <-
      {U"-> $1.00 <-", "-> $1.00 <--"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    auto enc = PunycodeEncode(c.decoded);
    ASSERT_TRUE(enc.has_value());
    EXPECT_EQ(*enc, c.encoded);
    auto dec = PunycodeDecode(c.encoded);
    ASSERT_TRUE(dec.has_value());
    EXPECT_EQ(*dec, c.decoded);
  }
  // Overflowing deltas and code points beyond U+10FFFF are refused, not wrapped.
  EXPECT_FALSE(PunycodeDecode("99999999999").has_value());
  EXPECT_FALSE(PunycodeDecode("a-zzzzzzzzzz9").has_value());
}

}  // namespace
}  // namespace platform::net
