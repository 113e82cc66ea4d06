#pragma once

// Ready-made tiny images for the pipeline tests, written with image_builder.h: real files the
// registry measures and decodes.

#include <cstdint>
#include <string>

namespace test_support {

// A decodable RGBA PNG of `width` by `height`, filled with one colour.
std::string Png(std::uint32_t width, std::uint32_t height);
// A GIF of `width` by `height` with a two-colour palette and the data of one pixel: measurable
// at any size, decodable at 1 by 1.
std::string Gif(std::uint16_t width, std::uint16_t height);
// A baseline JPEG header (SOI, one-component SOF0) of `width` by `height`, then EOI: enough to
// be measured, not to be decoded.
std::string JpegHeader(std::uint16_t width, std::uint16_t height);
// A decodable 24-bit BMP of `width` by `height`.
std::string Bmp(std::int32_t width, std::int32_t height);
// An ICO with two PNG entries, 16 by 16 and 256 by 256 (stored as width and height 0).
std::string Ico16And256();

}  // namespace test_support
