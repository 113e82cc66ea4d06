#include "platform/http/entity_tag.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(EntityTag, IsAQuotedDigestOfTheBytes) {
  const std::string tag = EntityTagOf("abc");
  EXPECT_EQ(tag, "\"e71fa2190541574b\"");  // FNV-1a 64 of "abc"
  EXPECT_EQ(EntityTagOf("abc"), tag);
  EXPECT_NE(EntityTagOf("abd"), tag);
  EXPECT_EQ(EntityTagOf(""), "\"cbf29ce484222325\"");
}

TEST(EntityTag, NoneMatchListsUnderWeakComparison) {
  const std::string_view tag = "\"0123abcd\"";
  struct {
    std::string_view header;
    bool holds;
  } cases[] = {
      {"\"0123abcd\"", true},
      {"W/\"0123abcd\"", true},
      {"*", true},
      {" \"x\" , \"0123abcd\"", true},
      {"\"x\",\t*", true},
      {"\"a,b\", \"0123abcd\"", true},  // a comma inside an opaque tag does not split it
      {"\"0123abcd", false},            // unterminated
      {"0123abcd", false},              // unquoted
      {"\"0123ABCD\"", false},          // opaque tags compare byte for byte
      {"\"x\", \"y\"", false},
      {"junk, \"0123abcd\"", true},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(NoneMatchHolds(c.header, tag), c.holds);
  }
}

}  // namespace
}  // namespace platform::http
