/*
 * Compares the exact bytes that three escapers append for HTML text, unquoted HTML attributes and
 * XML. The same input goes through each of them, so a row shows where the contexts differ. For
 * HTML text the caller chooses what happens to a NUL.
 */
#include "platform/text/escape.h"

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(HtmlEscaping, TextAndUnquotedAttributes) {
  std::string text, unquoted;
  // The length is given because a plain literal would end at the NUL, after 14 of the 19
  // characters.
  std::string_view hostile = std::string_view("<a href='x'>\"&\0 =`\t", 19);
  AppendHtmlEscaped(text, hostile, HtmlNul::kReplace);
  AppendHtmlUnquotedAttributeEscaped(unquoted, hostile);
  EXPECT_EQ(text, "&lt;a href=&#39;x&#39;&gt;&#34;&amp;\uFFFD =`\t");
  EXPECT_EQ(unquoted, "&lt;a&#32;href&#61;&#39;x&#39;&gt;&#34;&amp;\uFFFD&#32;&#61;&#96;&#9;");
}

TEST(HtmlEscaping, EachSpecialCharacterPerContext) {
  // XML writes tab, line feed and carriage return as references, since a parser would otherwise
  // normalise them in attribute values. Replacement goes byte by byte: the cut-off "\xE2\x82"
  // gives two U+FFFD, not one.
  struct {
    std::string_view in, text, unquoted, xml;
  } cases[] = {
      {"&", "&amp;", "&amp;", "&amp;"},
      {"<", "&lt;", "&lt;", "&lt;"},
      {">", "&gt;", "&gt;", "&gt;"},
      {"\"", "&#34;", "&#34;", "&#34;"},
      {"'", "&#39;", "&#39;", "&#39;"},
      {"=", "=", "&#61;", "="},
      {"`", "`", "&#96;", "`"},
      {" ", " ", "&#32;", " "},
      {"\t", "\t", "&#9;", "&#x9;"},
      {"\n", "\n", "&#10;", "&#xA;"},
      {"\f", "\f", "&#12;", "\xEF\xBF\xBD"},
      {"\r", "\r", "&#13;", "&#xD;"},
      {"\x01", "\x01", "\x01", "\xEF\xBF\xBD"},
      {"&amp;", "&amp;amp;", "&amp;amp;", "&amp;amp;"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80",
       "caf\xC3\xA9&#32;\xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      // Invalid UTF-8 passes through HTML untouched; XML replaces each bad byte.
      {"\xFF", "\xFF", "\xFF", "\xEF\xBF\xBD"},
      {"\xE2\x82", "\xE2\x82", "\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xED\xA0\x80", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Well-formed characters that XML cannot hold.
      {"\xEF\xBF\xBE", "\xEF\xBF\xBE", "\xEF\xBF\xBE", "\xEF\xBF\xBD"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    std::string text, unquoted, xml;
    // No row contains a NUL, so kKeep has no effect on these results.
    AppendHtmlEscaped(text, c.in, HtmlNul::kKeep);
    AppendHtmlUnquotedAttributeEscaped(unquoted, c.in);
    AppendXmlEscaped(xml, c.in);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(unquoted, c.unquoted);
    EXPECT_EQ(xml, c.xml);
  }
}

TEST(HtmlEscaping, NulIsKeptOrReplacedAsAsked) {
  // Three characters by explicit length; kept must equal the input with the NUL still inside.
  const std::string_view nul("a\0b", 3);
  std::string kept, replaced, xml;
  AppendHtmlEscaped(kept, nul, HtmlNul::kKeep);
  AppendHtmlEscaped(replaced, nul, HtmlNul::kReplace);
  AppendXmlEscaped(xml, nul);
  EXPECT_EQ(kept, nul);
  EXPECT_EQ(replaced, "a\uFFFDb");
  EXPECT_EQ(xml, "a\uFFFDb");
}

}  // namespace
}  // namespace platform::text
