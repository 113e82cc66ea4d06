#pragma once

// WebP and AVIF files made at test time by Debian's encoders: cwebp, img2webp and gif2webp
// (package "webp") and avifenc (package "libavif-bin"), all installed by scripts/install-deps.sh.
// Inputs are the tiny PNG and GIF files of support/image_builder.h.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

// Runs `tool` (a program in /usr/bin) in a fresh temporary folder that holds `inputs` (name,
// bytes), with `args` naming files relative to that folder, and returns the bytes the tool
// wrote to "out". The error text carries the tool's own output. Each run is bounded to a minute.
std::expected<std::string, std::string> RunEncoder(
    std::string_view tool, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& inputs);

// A width x height RGBA PNG: the left `split` columns in one colour, the rest in another, each
// given as 0xRRGGBBAA.
std::string TwoColourPng(int width, int height, int split, std::uint32_t left, std::uint32_t right);

// A real file of one kind and what it shows: `left` in the first `split` columns and `right`
// after them (0xRRGGBBAA, straight alpha); for an animation, its first frame. `exact` when the
// encoding is lossless.
struct Encoded {
  std::string name;
  std::string data;
  int width = 0;
  int height = 0;
  int split = 0;
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  bool exact = false;
};

// Lossy (plain and with alpha), lossless, animated and converted-from-GIF WebP files.
std::expected<std::vector<Encoded>, std::string> EncodedWebpFiles();

// Lossy with alpha, lossless, 10-bit, 4:2:0, grid and sequence (brand "avis") AVIF files.
std::expected<std::vector<Encoded>, std::string> EncodedAvifFiles();

}  // namespace test_support
