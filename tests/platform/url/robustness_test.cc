// Random texts built from the pieces of URLs: whatever parses has a text form that parses back
// to itself, and so has every resolution and every edit; a resolved path holds no dot
// segments; a refused edit leaves the URL as it was.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace platform::url {
namespace {

// Whole delimiters and hosts make meaningful joins likely: "//", "user:pw@", "[::1]" and ":8080"
// form a complete authority. The last entry carries its length because a plain "\0" literal would
// become an empty view.
constexpr std::string_view kPieces[] = {"http:",
                                        "HTTPS:",
                                        "data:",
                                        "x-y+z.1:",
                                        "//",
                                        "/",
                                        "\\",
                                        "?",
                                        "#",
                                        "@",
                                        ":",
                                        "[",
                                        "]",
                                        "::1",
                                        "[::1]",
                                        "%",
                                        "%2e",
                                        "%zz",
                                        "%00",
                                        ".",
                                        "..",
                                        "../",
                                        "./",
                                        "a",
                                        "é",
                                        " ",
                                        "\t",
                                        "\n",
                                        "\"",
                                        "<",
                                        "'",
                                        "|",
                                        "^",
                                        "`",
                                        "{",
                                        "}",
                                        "example.com",
                                        "80",
                                        ":8080",
                                        "user:pw@",
                                        "xn--bcher-kva",
                                        "\x01",
                                        "\x7F",
                                        std::string_view("\0", 1)};

// Joins 0 to 9 parts, so the empty text occurs too. About one part in five is an arbitrary byte,
// which brings in control characters and broken UTF-8. The generator is passed by reference, so
// each call continues the same sequence.
std::string RandomText(std::mt19937& random) {
  std::string text;
  // The standard fixes the output of mt19937 but not that of its distributions, so a plain modulo
  // gives the same texts with every library.
  const int parts = static_cast<int>(random() % 10);
  for (int p = 0; p < parts; ++p) {
    if (random() % 5 == 0) {
      text += static_cast<char>(random() % 256);
    } else {
      text += kPieces[random() % std::size(kPieces)];
    }
  }
  return text;
}

// The text form of `u` is a fixed point of Parse.
::testing::AssertionResult Reparses(const Url& u) {
  auto again = Url::Parse(u.String());
  if (!again) return ::testing::AssertionFailure() << again.error().message();
  if (again->String() != u.String()) {
    return ::testing::AssertionFailure()
           << "\"" << u.String() << "\" parses as \"" << again->String() << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Compares whole segments, so "..g" is no dot segment, and neither is an escaped dot such as
// "%2e". For "/a/.." it sees "", "a" and "..". The bound includes path.size(), which admits the
// empty segment after a final slash and keeps substr within range.
bool HasDotSegment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

TEST(UrlRobustness, ParseResolveAndEditStayConsistent) {
  // The fixed seed makes a failure repeatable. Rejected texts skip the later draws, so a change to
  // the pieces or to what Parse accepts shifts the texts that follow.
  std::mt19937 random(20261215);
  // The base has every part of a URL, and its scheme lets any parsed reference resolve.
  const auto base = Url::Parse("https://user@example.com:8443/a/b/c?q#f");
  ASSERT_TRUE(base);
  int parsed = 0, resolved = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string text = RandomText(random);
    SCOPED_TRACE(::testing::PrintToString(text));
    auto u = Url::Parse(text);
    // Refusing a text is a proper result; the count at the end guards against refusing too many.
    if (!u) continue;
    ++parsed;
    ASSERT_TRUE(Reparses(*u));

    auto r = base->Resolve(*u);
    ASSERT_TRUE(r) << r.error().message();
    ++resolved;
    ASSERT_TRUE(r->HasScheme());
    ASSERT_FALSE(HasDotSegment(r->Path())) << r->String();
    ASSERT_TRUE(Reparses(*r));
    // The roles swap here: the random URL is the base, and the reference brings its own scheme.
    if (u->HasScheme()) {
      auto own = u->Resolve(*base);
      ASSERT_TRUE(own) << own.error().message();
      ASSERT_TRUE(Reparses(*own));
    }

    // The edits work on a copy of the resolved URL, and the host edit starts from the path just
    // set.
    Url edited = *r;
    edited.SetPath(RandomText(random));
    ASSERT_TRUE(Reparses(edited));
    // An owned copy is taken before the edit, so the comparison cannot see text that the edit has
    // changed.
    const std::string before(edited.String());
    if (!edited.SetHostAndPort(RandomText(random))) {
      ASSERT_EQ(edited.String(), before);
    }
    ASSERT_TRUE(Reparses(edited));
  }
  // The pieces make a fair share of texts that parse, so the checks above did run.
  EXPECT_GT(parsed, 1000);
  // A failed ASSERT ends the test at once, so equal counts mean that each parsed text was also
  // resolved.
  EXPECT_EQ(resolved, parsed);
}

}  // namespace
}  // namespace platform::url
