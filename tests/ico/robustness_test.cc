// Damaged copies of valid icon files: every truncation, every single-byte flip and a fixed
// series of random changes, through the registry as the service reads them. Under
// AddressSanitizer a read outside the data fails the test.

#include <gtest/gtest.h>

#include "ico/ico.h"
#include "platform/image/registry.h"
#include "support/damaged_copies.h"
#include "support/image_builder.h"

namespace ico {
namespace {

using test_support::Le16;
using test_support::Le32;

std::string Ico(const std::vector<std::pair<std::uint8_t, std::string>>& entries) {
  std::string out = Le16(0) + Le16(1) + Le16(static_cast<std::uint16_t>(entries.size()));
  auto offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const auto& [size, data] : entries) {
    out += {static_cast<char>(size), static_cast<char>(size), '\0', '\0'};
    out += Le16(1) + Le16(32) + Le32(static_cast<std::uint32_t>(data.size())) + Le32(offset);
    offset += static_cast<std::uint32_t>(data.size());
  }
  for (const auto& entry : entries) out += entry.second;
  return out;
}

std::vector<std::pair<std::string, std::string>> Fixtures() {
  auto dib = [](std::uint16_t bits, std::vector<test_support::Rgb> palette, int row_bytes) {
    return test_support::Dib({.width = 3,
                              .height = 6,  // three colour rows and three mask rows
                              .bits = bits,
                              .palette = std::move(palette),
                              .rows = std::vector<std::string>(6, std::string(row_bytes, 'k'))});
  };
  std::string png = test_support::Png(
      {.width = 3, .height = 2, .rows = std::vector<std::string>(2, std::string(12, '\x7F'))});
  return {
      {"32-bit bitmap", Ico({{3, dib(32, {}, 12)}})},
      {"1-bit bitmap", Ico({{3, dib(1, {{1, 2, 3}, {4, 5, 6}}, 1)}})},
      {"8-bit bitmap", Ico({{3, dib(8, std::vector<test_support::Rgb>(256), 3)}})},
      {"png entry", Ico({{3, png}})},
      {"bitmap then png", Ico({{2, dib(24, {}, 9)}, {3, png}})},
  };
}

void Check(std::string_view data) {
  auto config = platform::image::DecodeConfig(data);
  auto img = platform::image::Decode(data);
  // Decoding parses the same directory, so it cannot succeed where measuring failed.
  if (img) {
    ASSERT_TRUE(config.has_value()) << config.error().message();
  }
}

TEST(IcoRobustness, TruncatedAndFlippedFilesNeverReadOutsideTheData) {
  Register();
  for (const auto& [name, good] : Fixtures()) {
    SCOPED_TRACE(name);
    {
      auto img = platform::image::Decode(good);
      ASSERT_TRUE(img.has_value()) << img.error().message();
    }
    test_support::ForEachDamagedCopy(good, 7, Check);
  }
}

}  // namespace
}  // namespace ico
