#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/image/codec_internal.h"
#include "platform/image/codecs.h"
#include "platform/image/reader_internal.h"

namespace platform::image {
namespace {

using internal::FormatError;
using platform::bytes::Le16;
using platform::bytes::Le32;
using platform::bytes::U8;

constexpr std::size_t kRiffHeaderSize = 12;  // "RIFF", size, "WEBP"
constexpr std::size_t kChunkHeaderSize = 8;  // tag, size
constexpr std::size_t kVp8xSize = 10;        // flags and reserved bytes, canvas size
constexpr std::size_t kVp8FrameHeaderSize = 10;
constexpr std::size_t kVp8lFrameHeaderSize = 5;
// The largest chunk payload libwebp takes; larger sizes cannot be real.
constexpr std::uint32_t kMaxChunkPayload = ~0u - kChunkHeaderSize - 1;
constexpr std::uint8_t kAnimationFlag = 0x02;

Error Invalid(std::string_view what) { return FormatError("webp", what); }

std::uint32_t Le24(std::string_view d, std::size_t i) {
  return static_cast<std::uint32_t>(Le16(d, i)) | static_cast<std::uint32_t>(U8(d, i + 2)) << 16;
}

// A lossy frame header: a key frame that is shown, its first partition inside the chunk, the
// start code, and 14-bit width and height (the scaling bits above them are ignored).
std::expected<Dimensions, Error> ReadVp8(std::string_view frame, std::uint32_t chunk_size) {
  if (frame.size() < kVp8FrameHeaderSize) return std::unexpected(EndOfData());
  const std::uint32_t bits = U8(frame, 0) | U8(frame, 1) << 8 | U8(frame, 2) << 16;
  if ((bits & 1) != 0) return std::unexpected(Invalid("VP8: not a key frame"));
  if ((bits >> 1 & 7) > 3 || (bits >> 4 & 1) == 0 || bits >> 5 >= chunk_size) {
    return std::unexpected(Invalid("VP8: invalid frame header"));
  }
  if (frame.substr(3, 3) != "\x9d\x01\x2a") {
    return std::unexpected(Invalid("VP8: missing start code"));
  }
  const int width = Le16(frame, 6) & 0x3FFF;
  const int height = Le16(frame, 8) & 0x3FFF;
  if (width == 0 || height == 0) return std::unexpected(Invalid("VP8: invalid image size"));
  return Dimensions{width, height};
}

// A lossless header: the signature byte, then, least significant bit first, 14 bits of width
// minus one, 14 of height minus one, one alpha bit and a 3-bit version that must be 0.
std::expected<Dimensions, Error> ReadVp8l(std::string_view frame) {
  if (frame.size() < kVp8lFrameHeaderSize) return std::unexpected(EndOfData());
  if (U8(frame, 0) != 0x2F || U8(frame, 4) >> 5 != 0) {
    return std::unexpected(Invalid("VP8L: invalid signature or version"));
  }
  const std::uint32_t bits = Le32(frame, 1);
  return Dimensions{static_cast<int>((bits & 0x3FFF) + 1),
                    static_cast<int>((bits >> 14 & 0x3FFF) + 1)};
}

// The chunk that starts `rest`: its tag, payload size and payload (as much of it as is there).
struct Chunk {
  std::string_view tag;
  std::uint32_t size = 0;
  std::string_view payload;
};

std::expected<Chunk, Error> ReadChunk(std::string_view rest) {
  if (rest.size() < kChunkHeaderSize) return std::unexpected(EndOfData());
  Chunk c{rest.substr(0, 4), Le32(rest, 4), rest.substr(kChunkHeaderSize)};
  if (c.size > kMaxChunkPayload) return std::unexpected(Invalid("chunk too large"));
  if (c.payload.size() > c.size) c.payload = c.payload.substr(0, c.size);
  return c;
}

// The frame header of a "VP8 " or "VP8L" chunk, whose size must fit in the RIFF payload.
std::expected<Dimensions, Error> ReadFrame(const Chunk& c, std::uint32_t riff_size) {
  if (c.size > riff_size - 4 - kChunkHeaderSize) {
    return std::unexpected(Invalid("frame chunk larger than the file"));
  }
  return c.tag == "VP8L" ? ReadVp8l(c.payload) : ReadVp8(c.payload, c.size);
}

// After a still image's VP8X chunk: skips the optional chunks (ALPH, ICCP, ...) up to the frame
// chunk, whose dimensions must be the canvas's. Data that ends before the frame header leaves
// the canvas standing, as a header read of a partial file does.
std::expected<Dimensions, Error> CheckStillCanvas(std::string_view rest, std::uint32_t riff_size,
                                                  Dimensions canvas) {
  std::uint64_t used = 4 + kChunkHeaderSize + kVp8xSize;
  while (rest.size() >= kChunkHeaderSize) {
    auto chunk = ReadChunk(rest);
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    // Chunks are padded to an even size.
    const std::uint64_t stored = (kChunkHeaderSize + std::uint64_t{chunk->size} + 1) & ~1ull;
    used += stored;
    if (used > riff_size) return std::unexpected(Invalid("chunk runs past the RIFF payload"));
    const bool lossless = chunk->tag == "VP8L";
    if (lossless || chunk->tag == "VP8 ") {
      const std::size_t needed = lossless ? kVp8lFrameHeaderSize : kVp8FrameHeaderSize;
      if (chunk->payload.size() < needed && chunk->payload.size() == rest.size() - 8) {
        return canvas;
      }
      auto frame = ReadFrame(*chunk, riff_size);
      if (!frame) return frame;
      if (*frame != canvas) return std::unexpected(Invalid("frame and canvas sizes differ"));
      return canvas;
    }
    if (rest.size() < stored) break;
    rest.remove_prefix(static_cast<std::size_t>(stored));
  }
  return canvas;
}

std::expected<Dimensions, Error> ReadHeader(std::string_view d) {
  if (d.size() < kRiffHeaderSize) return std::unexpected(EndOfData());
  if (d.substr(0, 4) != "RIFF" || d.substr(8, 4) != "WEBP") {
    return std::unexpected(Invalid("not a WebP file"));
  }
  const std::uint32_t riff_size = Le32(d, 4);
  if (riff_size < 4 + kChunkHeaderSize || riff_size > kMaxChunkPayload) {
    return std::unexpected(Invalid("invalid RIFF size"));
  }
  auto first = ReadChunk(d.substr(kRiffHeaderSize));
  if (!first) return std::unexpected(std::move(first.error()));
  if (first->tag == "VP8 " || first->tag == "VP8L") return ReadFrame(*first, riff_size);
  if (first->tag != "VP8X") return std::unexpected(Invalid("unknown first chunk"));

  if (first->size != kVp8xSize) return std::unexpected(Invalid("VP8X: invalid chunk size"));
  const std::string_view vp8x = first->payload;
  if (vp8x.size() < kVp8xSize) return std::unexpected(EndOfData());
  const std::uint64_t width = Le24(vp8x, 4) + 1ull;
  const std::uint64_t height = Le24(vp8x, 7) + 1ull;
  if (width * height >= 1ull << 32) return std::unexpected(Invalid("VP8X: canvas too large"));
  const Dimensions canvas{static_cast<int>(width), static_cast<int>(height)};
  if ((U8(vp8x, 0) & kAnimationFlag) != 0) return canvas;
  return CheckStillCanvas(d.substr(kRiffHeaderSize + kChunkHeaderSize + kVp8xSize), riff_size,
                          canvas);
}

// libwebp's status codes as messages.
std::string_view StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "suspended";
    case VP8_STATUS_USER_ABORT:
      return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough data";
    default:
      return "decoding failed";
  }
}

// Straight 8-bit RGBA rows, `stride` bytes apart, into an image.
Image FromRgbaRows(const std::uint8_t* rows, int width, int height, std::size_t stride) {
  Image img(Rect{0, 0, width, height});
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* p = rows + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x, p += 4) img.Set(x, y, FromStraight8(p[0], p[1], p[2], p[3]));
  }
  return img;
}

std::expected<Image, Error> DecodeStill(std::string_view data, Dimensions size) {
  const std::size_t stride = static_cast<std::size_t>(size.width) * 4;
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(size.height));
  // Into our own buffer, sized from dimensions that are already checked against the bound.
  if (WebPDecodeRGBAInto(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                         pixels.data(), pixels.size(), static_cast<int>(stride)) == nullptr) {
    return std::unexpected(Invalid("decoding failed"));
  }
  return FromRgbaRows(pixels.data(), size.width, size.height, stride);
}

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* dec) const { WebPAnimDecoderDelete(dec); }
};

// The first frame of an animation, blended onto the canvas as a viewer shows it first.
std::expected<Image, Error> DecodeFirstFrame(std::string_view data, Dimensions size) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected(Invalid("library mismatch"));
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData webp{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> dec(WebPAnimDecoderNew(&webp, &options));
  if (dec == nullptr) return std::unexpected(Invalid("invalid animation"));
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(dec.get(), &info)) {
    return std::unexpected(Invalid("invalid animation"));
  }
  if (info.canvas_width != static_cast<std::uint32_t>(size.width) ||
      info.canvas_height != static_cast<std::uint32_t>(size.height)) {
    return std::unexpected(Invalid("canvas size differs from the header"));
  }
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(dec.get(), &canvas, &timestamp)) {
    return std::unexpected(Invalid("decoding failed"));
  }
  return FromRgbaRows(canvas, size.width, size.height, static_cast<std::size_t>(size.width) * 4);
}

std::expected<Image, Error> DecodePixels(std::string_view data, Dimensions size) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status =
      WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &features);
  if (status != VP8_STATUS_OK) return std::unexpected(Invalid(StatusText(status)));
  if (features.width != size.width || features.height != size.height) {
    return std::unexpected(Invalid("image size differs from the header"));
  }
  return features.has_animation ? DecodeFirstFrame(data, size) : DecodeStill(data, size);
}

}  // namespace

std::expected<Dimensions, Error> DecodeWebpConfig(std::string_view data) {
  return ReadHeader(data);
}

std::expected<Image, Error> DecodeWebp(std::string_view data) {
  // Our header reader decides first, so nothing decodes that it refuses, and an oversized
  // canvas is refused before libwebp allocates anything for it.
  auto size = ReadHeader(data);
  if (!size) return std::unexpected(std::move(size.error()));
  if (!WithinPixelLimit(size->width, size->height)) {
    return std::unexpected(internal::TooLarge("webp"));
  }
  return internal::WithoutThrowing("webp", [&] { return DecodePixels(data, *size); });
}

namespace readers {

internal::Reader webp() {
  using namespace std::string_view_literals;
  return {"webp", "RIFF????WEBP"sv, nullptr, DecodeWebpConfig, DecodeWebp};
}

}  // namespace readers

}  // namespace platform::image
