#include "tessaron/pipeline/measure.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaron {
namespace {

// A document whose "<svg" starts at byte offset `at`, behind an XML declaration and padding.
std::string svgAt(std::size_t at) {
  // The declaration is 21 bytes, so `at` must be at least 21 or the unsigned subtraction wraps;
  // svgAt(300) adds 279 spaces.
  std::string doc = "<?xml version=\"1.0\"?>";
  doc.append(at - doc.size(), ' ');
  return doc + "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
}

TEST(IsSVG, RecognisesByPrefixAndFirstSvgWithin300Bytes) {
  struct {
    std::string name;
    std::string body;
    bool want;
  } cases[] = {
      {"plain svg", "<svg width=\"10\"/>", true},
      {"xml declaration then svg at 300", svgAt(300), true},
      {"svg at 301 is too late", svgAt(301), false},
      // An error page with an inline icon is no SVG: its first element is not the svg.
      {"html error page with inline svg", "<!DOCTYPE html><html><body><svg></svg>404</body></html>",
       false},
      {"text before the svg", "<!DOCTYPE html>Not found <svg/>", false},
      {"comment that never ends", "<!-- <svg width=\"10\"/>", false},
      // Real documents keep what may stand before their root.
      {"declaration, doctype and comment", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">
<!-- Generator: an editor -->
<svg xmlns="http://www.w3.org/2000/svg"/>)",
       true},
      {"doctype with an internal subset", R"(<!DOCTYPE svg [ <!ENTITY a "x>y"> ]><svg>&a;</svg>)",
       true},
      {"comment then svg", "<!-- icon --><svg width=\"10\"/>", true},
      {"processing instruction", "<?xml-stylesheet href=\"a.css\"?>\r\n<svg/>", true},
      {"svg root after 300 bytes of comment",
       "<!--" + std::string(300, '-') + "--><svg width=\"10\"/>", false},
      {"html page without svg", "<!DOCTYPE html><html><body>404</body></html>", false},
      {"white space before svg", " <svg width=\"10\"/>", false},
      {"upper-case tag", "<SVG width=\"10\"/>", false},
      {"other element first", "<html><svg/></html>", false},
      {"nine bytes", "<svg a=1/", false},
      {"ten bytes", "<svg a=1/>", true},
      {"png bytes", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isSVG(c.body), c.want);
  }
}

// The last input passes its length, 2, because a plain literal would end at the leading NUL and
// hash as empty.
TEST(Sha1Sum, IsFortyLowercaseHexDigits) {
  EXPECT_EQ(sha1Sum(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1Sum("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Bytes above 127 and NUL are hashed as they are.
  EXPECT_EQ(sha1Sum(std::string("\0\xFF", 2)), "aa3e5dcdd77b153f2e59bd0d8794fde33cb4e486");
}

}  // namespace
}  // namespace tessaron
