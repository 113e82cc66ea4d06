#include "platform/image/contrast.h"

#include <gtest/gtest.h>

namespace platform::image {
namespace {

TEST(SrgbContrast, LinearisesChannelsOnBothBranches) {
  EXPECT_DOUBLE_EQ(LinearLight(0), 0);
  EXPECT_DOUBLE_EQ(LinearLight(10), 10 / 255.0 / 12.92);  // the last value on the linear branch
  EXPECT_NEAR(LinearLight(11), 0.0033465, 1e-7);          // the first on the power branch
  EXPECT_DOUBLE_EQ(LinearLight(255), 1);
}

TEST(SrgbContrast, LuminanceFromTheTableEqualsTheFormula) {
  // A table entry off by one level would shift every ratio near a threshold.
  for (int c = 0; c < 256; ++c) {
    const auto v = static_cast<std::uint8_t>(c);
    SCOPED_TRACE(c);
    EXPECT_EQ(RelativeLuminance(v, 0, 0), 0.2126 * LinearLight(v));
    EXPECT_EQ(RelativeLuminance(0, 0, v), 0.0722 * LinearLight(v));
  }
  EXPECT_EQ(RelativeLuminance(255, 255, 255), 1.0);
}

TEST(SrgbContrast, RatioIsTakenInTheGivenOrder) {
  EXPECT_DOUBLE_EQ(LuminanceContrast(1, 0), 21);
  EXPECT_DOUBLE_EQ(LuminanceContrast(0, 1), 1 / 21.0);
  EXPECT_NEAR(LuminanceContrast(1, RelativeLuminance(0xFF, 0, 0)), 3.998, 1e-3);
}

}  // namespace
}  // namespace platform::image
