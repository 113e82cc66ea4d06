#pragma once

#include <expected>
#include <string_view>

#include "platform/error/error.h"
#include "platform/image/image.h"

// The built-in formats, for callers that know the format already (a PNG or a BMP inside an
// ICO file). Each header reader checks what its decoder checks of the header, so a header that
// reads is one the decoder takes up; the decoders also refuse images over kMaxPixels. All are
// thread-safe and keep no state.
namespace platform::image {

// PNG: the IHDR chunk, its CRC included; pixels through libpng, gamma left untouched, 16-bit
// samples kept at full precision until premultiplied.
std::expected<Dimensions, Error> DecodePngConfig(std::string_view data);
std::expected<Image, Error> DecodePng(std::string_view data);

// GIF: the logical screen. Decoding gives the first frame through giflib, with the frame's own
// bounds inside the screen; the transparent index reads as (0, 0, 0, 0).
std::expected<Dimensions, Error> DecodeGifConfig(std::string_view data);
std::expected<Image, Error> DecodeGif(std::string_view data);

// JPEG: the markers up to the first frame header of a kind libjpeg-turbo decodes (baseline,
// extended, progressive, arithmetic), 8-bit, with 1, 3 or 4 components; pixels through
// libjpeg-turbo, CMYK converted here.
std::expected<Dimensions, Error> DecodeJpegConfig(std::string_view data);
std::expected<Image, Error> DecodeJpeg(std::string_view data);

// BMP: a 40-, 108- or 124-byte info header, uncompressed, with 1, 2, 4 or 8 bits per pixel and
// at most 2^depth palette colours, or 24 or 32 bits and no palette. The fourth byte of a 32-bit
// pixel is padding, so every pixel is opaque. Rows are bottom-up unless the height is negative.
std::expected<Dimensions, Error> DecodeBmpConfig(std::string_view data);
std::expected<Image, Error> DecodeBmp(std::string_view data);

// WebP: the RIFF header and the first chunk, "VP8 " (lossy), "VP8L" (lossless) or "VP8X"
// (extended: the canvas, checked against the frame header of a still image when it is there).
// Pixels through libwebp; an animation gives its first frame on the whole canvas.
std::expected<Dimensions, Error> DecodeWebpConfig(std::string_view data);
std::expected<Image, Error> DecodeWebp(std::string_view data);

// AVIF: true when the stream starts with an ISOBMFF "ftyp" box naming the brand "avif" or
// "avis", as its major brand or a compatible one.
bool IsAvif(std::string_view data);
// AVIF: the "ispe" property of the primary item, found through "meta", "pitm" and "iprp".
// Pixels of the primary item (the first frame of a sequence) through libavif.
std::expected<Dimensions, Error> DecodeAvifConfig(std::string_view data);
std::expected<Image, Error> DecodeAvif(std::string_view data);

}  // namespace platform::image
