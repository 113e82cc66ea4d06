// libvips as the engine leaves it: the loaders it calls work, every other loader refuses, so
// bytes that look like a PDF, a PPM or a matrix file never reach those decoders, whatever path
// they take.

#include <gtest/gtest.h>
#include <vips/vips.h>

#include "render/engine.h"
#include "support/render_sources.h"

namespace render {
namespace {

class Lockdown : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartEngine({.svg = true}).has_value()); }
};

// Loads `bytes` through libvips' own format detection, as a careless caller would.
bool SniffedLoad(const std::string& bytes) {
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image == nullptr) {
    vips_error_clear();
    return false;
  }
  const bool decoded = vips_image_get_width(image) > 0 && vips_image_wio_input(image) == 0;
  g_object_unref(image);
  vips_error_clear();
  return decoded;
}

TEST_F(Lockdown, OnlyTheNamedLoadersRun) {
  const std::string pdf =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]"
      "/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj\ntrailer"
      "<</Root 1 0 R>>\n%%EOF\n";
  const std::string ppm = "P6\n4 4\n255\n" + std::string(48, '\x7f');
  const std::string matrix = "2 2\n1 2\n3 4\n";
  const std::string csv = "1,2,3\n4,5,6\n";
  EXPECT_FALSE(SniffedLoad(pdf));
  EXPECT_FALSE(SniffedLoad(ppm));
  EXPECT_FALSE(SniffedLoad(matrix));
  EXPECT_FALSE(SniffedLoad(csv));
  // The loaders the engine uses still work through the same door.
  EXPECT_TRUE(SniffedLoad(test_support::SolidPng(4, 4, test_support::kRed)));
  EXPECT_TRUE(SniffedLoad(test_support::SolidSvg(4, 4, test_support::kRed)));
}

TEST_F(Lockdown, BlockedOperationsRefuseByName) {
  for (const char* name : {"pdfload_buffer", "magickload_buffer", "ppmload", "matrixload",
                           "csvload", "fitsload", "openslideload", "vipsload", "rawload"}) {
    SCOPED_TRACE(name);
    VipsOperation* op = vips_operation_new(name);
    if (op == nullptr) {
      // Not built into this libvips at all.
      vips_error_clear();
      continue;
    }
    EXPECT_NE(VIPS_OPERATION_GET_CLASS(op)->flags & VIPS_OPERATION_BLOCKED, 0) << name;
    vips_object_unref_outputs(VIPS_OBJECT(op));
    g_object_unref(op);
  }
}

TEST_F(Lockdown, TheEngineRefusesWhatItDoesNotRead) {
  for (const std::string& bytes :
       {std::string("%PDF-1.4\n%%EOF\n"), std::string("P6\n4 4\n255\n") + std::string(48, '\x7f'),
        std::string("2 2\n1 2\n3 4\n")}) {
    auto got = RenderIcon(bytes, Job{.size = 32});
    ASSERT_FALSE(got.has_value());
    EXPECT_NE(got.error().message().find("unknown image format"), std::string::npos)
        << got.error().message();
    // Nor does an SVG job hand them to another loader.
    EXPECT_FALSE(RenderIcon(bytes, Job{.size = 32, .kind = SourceKind::kSvg}).has_value());
  }
}

}  // namespace
}  // namespace render
