#include "lettericon/path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace lettericon {
namespace {

constexpr Color kGold{0xEF, 0xC2, 0x5D, 0xFF};

TEST(IconPath, BuildsFileNames) {
  struct {
    std::string_view letter, size;
    std::optional<Color> color;
    std::string_view format, want;
  } cases[] = {
      {"m", "144", kGold, "png", "/lettericons/M-144-efc25d.png"},
      // The size belongs to PNG only, even when the caller passes one.
      {"m", "144", kGold, "svg", "/lettericons/M-efc25d.svg"},
      {"M", "144", std::nullopt, "svg", "/lettericons/M.svg"},
      // An empty letter would make a path that cannot be read back.
      {"", "32", std::nullopt, "png", "/lettericons/ -32.png"},
      // The size text is not validated; alpha is never written.
      {"x", "", Color{1, 2, 3, 0}, "png", "/lettericons/X--010203.png"},
      // Upper case beyond ASCII.
      {"ж", "64", std::nullopt, "png", "/lettericons/Ж-64.png"},
      {"é", "16", std::nullopt, "png", "/lettericons/É-16.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(IconPath(c.letter, c.size, c.color, c.format), c.want);
  }
}

TEST(ParseIconPath, AcceptsClampsAndRejects) {
  constexpr Color kGrey = kDefaultBackgroundColor;
  struct {
    std::string_view path;
    std::string_view letter;  // "" for a rejected path
    int size;
    Color color;
    std::string_view format;
  } cases[] = {
      {"/lettericons/M-144-EFC25D.png", "M", 144, kGold, "png"},
      {"/lettericons/M-EFC25D.svg", "M", 144, kGold, "svg"},
      {"/lettericons/M.png", "M", 144, kGrey, "png"},
      {"/lettericons/M.svg", "M", 144, kGrey, "svg"},
      {"/lettericons/M-32.png", "M", 32, kGrey, "png"},
      {"/lettericons/M-1-#efc25d.png", "M", 1, kGold, "png"},
      // Sizes out of range or unreadable are clamped, not rejected.
      {"/lettericons/M-0.png", "M", 144, kGrey, "png"},
      {"/lettericons/M-abc.png", "M", 144, kGrey, "png"},
      {"/lettericons/M-1000.png", "M", 256, kGrey, "png"},
      {"/lettericons/M-257.png", "M", 256, kGrey, "png"},
      {"/lettericons/M-256.png", "M", 256, kGrey, "png"},
      {"/lettericons/M-99999999999999999999999.png", "M", 256, kGrey, "png"},
      {"/lettericons/M-+12.png", "M", 12, kGrey, "png"},
      {"/lettericons/M-+.png", "M", 144, kGrey, "png"},
      // For PNG the second piece is always the size, even when it looks like a colour.
      {"/lettericons/M-EFC25D.png", "M", 144, kGrey, "png"},
      // A malformed colour falls back to the default instead of failing.
      {"/lettericons/M-144-zzzzzz.png", "M", 144, kGrey, "png"},
      {"/lettericons/M-144-FFF.png", "M", 144, kGrey, "png"},
      // Only the first character of the letter piece counts, without case change.
      {"/lettericons/Mx-144.png", "M", 144, kGrey, "png"},
      {"/lettericons/m-144.png", "m", 144, kGrey, "png"},
      {"/lettericons/Жx-20.png", "Ж", 20, kGrey, "png"},
      {"/lettericons/\xFF\xFE-20.png", "\xEF\xBF\xBD", 20, kGrey, "png"},
      // Only the last segment counts; the query is not part of the name.
      {"/lettericons/a/b/M-144.png", "M", 144, kGrey, "png"},
      {"/lettericons/M-48.png?size=32", "M", 48, kGrey, "png"},
      {"M-48.png", "M", 48, kGrey, "png"},
      // Escapes are decoded once more: "%41" is "A", "%23" a "#" before the colour.
      {"/lettericons/%41-144.png", "A", 144, kGrey, "png"},
      {"/lettericons/M-144-%23EFC25D.png", "M", 144, kGold, "png"},
      // Text that is no valid target is read as it is: "#" is ordinary, a bad escape stays.
      {"/lettericons/%-144-EFC25D.png", "%", 144, kGold, "png"},
      {"/lettericons/%zz-EFC25D.svg", "%", 144, kGold, "svg"},
      // For SVG there is no size piece: "144" is a malformed colour and a piece is left over.
      {"/lettericons/M-144-EFC25D.svg", "", -1, {}, ""},
      {"/lettericons/M-EFC25D-x.svg", "", -1, {}, ""},
      {"/lettericons/M-144-EFC25D-x.png", "", -1, {}, ""},
      // Empty pieces.
      {"/lettericons/M--144.png", "", -1, {}, ""},
      {"/lettericons/-144.png", "", -1, {}, ""},
      {"/lettericons/M-144-.png", "", -1, {}, ""},
      {"/lettericons/.png", "", -1, {}, ""},
      {"/lettericons/", "", -1, {}, ""},
      {"", "", -1, {}, ""},
      // The extension is exact and case-sensitive.
      {"/lettericons/M-144-EFC25D.PNG", "", -1, {}, ""},
      {"/lettericons/M-144-EFC25D.gif", "", -1, {}, ""},
      {"/lettericons/M-144-EFC25D.png.gz", "", -1, {}, ""},
      {"/lettericons/M-144-EFC25D", "", -1, {}, ""},
      // A control character makes the target invalid, so the query is not cut off.
      {"/lettericons/M-144.png?\x01", "", -1, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const IconPathParts got = ParseIconPath(c.path);
    EXPECT_EQ(got.letter, c.letter);
    EXPECT_EQ(got.size, c.size);
    EXPECT_EQ(got.format, c.format);
    if (c.letter.empty()) {
      EXPECT_FALSE(got.color.has_value());
    } else {
      EXPECT_EQ(got.color, c.color);
    }
  }
}

TEST(ParseIconPath, ReadsWhatIconPathWrites) {
  const IconPathParts png = ParseIconPath(IconPath("m", "144", kGold, "png"));
  EXPECT_EQ(png.letter, "M");
  EXPECT_EQ(png.color, kGold);
  EXPECT_EQ(png.size, 144);
  EXPECT_EQ(png.format, "png");

  const IconPathParts svg = ParseIconPath(IconPath("ñ", "32", Color{1, 2, 3, 4}, "svg"));
  EXPECT_EQ(svg.letter, "Ñ");
  EXPECT_EQ(svg.color, (Color{1, 2, 3, 0xFF}));
  EXPECT_EQ(svg.format, "svg");
}

TEST(MainLetterFromURL, TakesTheLabelBeforeThePublicSuffix) {
  struct {
    std::string_view url, want;
  } cases[] = {
      {"example.com", "e"},
      {"http://example.com/some/path?q=1", "e"},
      {"  https://shop.example.com  ", "e"},
      {"\thttps://a.b.c.example.com/\n", "e"},
      // Multi-label suffixes, ICANN and private sections alike.
      {"news.example.co.uk", "e"},
      {"https://someone.blogspot.com/", "s"},
      // No case folding: "UK" is not the rule "uk", so "CO" is the label.
      {"news.example.CO.UK", "C"},
      {"Example.com", "E"},
      // A host that is only a suffix, or has no dots at all, gives its own first byte.
      {"co.uk", "c"},
      {"localhost", "l"},
      {"intranet:8080", "i"},
      // An unknown suffix is the last label, port included.
      {"http://example.unknowntld/", "e"},
      {"example.com:8080", "e"},
      // A plain IP address is its own suffix; with a port, the last label and the port are.
      {"203.0.113.7", "2"},
      {"http://203.0.113.7:8080/", "1"},
      {"http://[2001:db8::1]/", "["},
      // Punycode labels are not converted; Unicode labels give their first character.
      {"xn--and-6ma2c.com", "x"},
      {"ñandú.com", "ñ"},
      {"http://%C3%B1and%C3%BA.com/", "ñ"},
      {"http://1.2.3.4.example.com/", "e"},
      {"https://user:pw@mail.example.org", "e"},
      // No host, or no URL at all.
      {"http://", ""},
      {"https:///path", ""},
      {"", ""},
      {"http://exa mple.com/", ""},
      {"http://example.com:http/", ""},
      {"http://exa\x01mple.com/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(MainLetterFromURL(c.url), c.want);
  }
}

// A name written fully qualified, with one trailing dot, is the same site as without it and
// gets its letter, with or without a port and whatever the suffix; empty labels do not become
// the label before the suffix.
TEST(MainLetterFromURL, UnusualHostsGetTheLetterOfTheirSite) {
  struct {
    std::string_view url, want;
  } cases[] = {
      {"www.example.com.", "e"},
      {"http://www.example.com./path", "e"},
      {"example.com.:8080", "e"},
      {"news.example.co.uk.", "e"},
      {"https://someone.blogspot.com./", "s"},
      {"nosuch.invalid.", "n"},
      {"localhost.", "l"},
      {"co.uk.", "c"},
      {"203.0.113.7.", "2"},
      {"example..com", "e"},
      {"a..b..example.com", "e"},
      {"example..co.uk", "e"},
      // Only one dot is a fully qualified name's; the rest are empty labels as above.
      {"example.com..", "e"},
      // The root alone names no site.
      {"http://./", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(MainLetterFromURL(c.url), c.want);
  }
}

}  // namespace
}  // namespace lettericon
