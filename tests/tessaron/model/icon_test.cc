/*
 * Pins the exact JSON text written for an Icon. ToJSON runs WriteJSON on a fresh writer and takes
 * the finished string, which most checks compare whole, so key order, escaping and the form of
 * absent values are all fixed.
 */
#include "tessaron/model/icon.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/json/writer.h"

namespace tessaron {
namespace {

std::string ToJSON(const Icon& icon) {
  platform::json::Writer w;
  WriteJSON(w, icon);
  return w.Take();
}

Icon SampleIcon() {
  Icon icon;
  icon.URL = "https://example.com/a?b=1&c=<2>";
  icon.Width = 32;
  icon.Height = 16;
  icon.Format = "png";
  icon.Bytes = 3;
  icon.Sha1sum = "a9993e364706816aba3e25717850c26c9cd0d89d";
  return icon;
}

TEST(IconJSON, KeysInOrderWithNullErrorAndNoBytes) {
  EXPECT_EQ(ToJSON(SampleIcon()),
            R"({"url":"https://example.com/a?b=1\u0026c=\u003c2\u003e","width":32,"height":16,)"
            R"("format":"png","bytes":3,"error":null,)"
            R"("sha1sum":"a9993e364706816aba3e25717850c26c9cd0d89d"})");
}

TEST(IconJSON, ImageDataOnlyWhenNotEmpty) {
  Icon icon = SampleIcon();
  // The bytes are written in base64: the three letters "abc" become "YWJj".
  icon.ImageData = std::make_shared<const std::string>("abc");
  EXPECT_EQ(ToJSON(icon),
            R"({"url":"https://example.com/a?b=1\u0026c=\u003c2\u003e","width":32,"height":16,)"
            R"("format":"png","bytes":3,"error":null,)"
            R"("sha1sum":"a9993e364706816aba3e25717850c26c9cd0d89d","ImageData":"YWJj"})");

  // Present but empty bytes count as none.
  icon.ImageData = std::make_shared<const std::string>();
  EXPECT_EQ(ToJSON(icon).find("ImageData"), std::string::npos);
}

// Fields left unset are still written, as 0 or an empty string.
TEST(IconJSON, ErrorWrittenAsItsMessage) {
  Icon icon;
  icon.URL = "http://example.com/favicon.ico";
  icon.Error = platform::Error("tessaron: unknown image format: bad");
  EXPECT_EQ(ToJSON(icon),
            R"({"url":"http://example.com/favicon.ico","width":0,"height":0,"format":"",)"
            R"("bytes":0,"error":"tessaron: unknown image format: bad","sha1sum":""})");
}

}  // namespace
}  // namespace tessaron
