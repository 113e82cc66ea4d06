#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ico/ico.h"
#include "platform/image/codecs.h"
#include "platform/image/registry.h"
#include "render/fit_internal.h"
#include "render/ico_entry_internal.h"
#include "render/vips_owner_internal.h"
#include "render/vips_setup_internal.h"

namespace render::internal {
namespace {

using platform::Error;
using platform::image::WithinPixelLimit;

// A loaded image and, for images decoded by the service's own readers, the pixels it reads
// from, which must outlive it.
struct Loaded {
  ImagePtr image;
  std::vector<std::uint8_t> backing;
};

// Scaling reads top to bottom, so loaders decode a few rows at a time instead of the whole
// image: a large source costs its rows in flight, not its full size in memory.
constexpr const char* kSequential = "access";
constexpr VipsAccess kAccessSequential = VIPS_ACCESS_SEQUENTIAL;
// A file cut short fails instead of drawing its missing rows as blank: the caller then goes on
// with its next source. Lesser damage (a bad checksum, trailing bytes) still loads.
constexpr const char* kFailOn = "fail_on";
constexpr VipsFailOn kFailOnTruncated = VIPS_FAIL_ON_TRUNCATED;

Error TooLarge() { return Error("render: image too large"); }

void* Bytes(std::string_view source) { return const_cast<char*>(source.data()); }

// The checked size of what a loader read from the header, before any pixel is decoded.
std::expected<void, Error> CheckLoadedSize(VipsImage* image) {
  if (!WithinPixelLimit(vips_image_get_width(image), vips_image_get_height(image))) {
    return std::unexpected(TooLarge());
  }
  return {};
}

// Takes the image a loader call wrote to `*out`. A pointer, not the image: the call that writes
// it is an argument of the same call, and the order in which arguments are evaluated is open.
std::expected<Loaded, Error> Finish(VipsImage** out, int status, std::string_view what) {
  if (status != 0) return std::unexpected(VipsError(what));
  Loaded loaded{ImagePtr(*out), {}};
  if (auto ok = CheckLoadedSize(loaded.image.get()); !ok) return std::unexpected(ok.error());
  return loaded;
}

// The largest whole-factor shrink a loader may apply while a Lanczos3 pass still reduces the
// longer side by at least two, which keeps its quality.
int LoaderShrink(int longer, int box) { return std::max(1, longer / (2 * box)); }

// A straight-alpha sRGB image over `img` (premultiplied, as the service's readers give it).
std::expected<Loaded, Error> FromServiceImage(const platform::image::Image& img) {
  const auto& b = img.bounds();
  if (b.Empty()) return std::unexpected(Error("render: empty image"));
  Loaded loaded;
  loaded.backing.resize(static_cast<std::size_t>(b.Dx()) * b.Dy() * 4);
  std::uint8_t* p = loaded.backing.data();
  for (int y = b.min_y; y < b.max_y; ++y) {
    for (int x = b.min_x; x < b.max_x; ++x, p += 4) {
      const platform::image::Rgba c = img.At(x, y);
      p[3] = c.a;
      if (c.a == 0) continue;
      p[0] = static_cast<std::uint8_t>(std::min(255, (c.r * 255 + c.a / 2) / c.a));
      p[1] = static_cast<std::uint8_t>(std::min(255, (c.g * 255 + c.a / 2) / c.a));
      p[2] = static_cast<std::uint8_t>(std::min(255, (c.b * 255 + c.a / 2) / c.a));
    }
  }
  VipsImage* raw = vips_image_new_from_memory(loaded.backing.data(), loaded.backing.size(), b.Dx(),
                                              b.Dy(), 4, VIPS_FORMAT_UCHAR);
  if (raw == nullptr) return std::unexpected(VipsError("cannot wrap pixels"));
  ImagePtr wrapped(raw);
  VipsImage* typed = nullptr;
  if (vips_copy(wrapped.get(), &typed, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    return std::unexpected(VipsError("cannot wrap pixels"));
  }
  loaded.image.reset(typed);
  return loaded;
}

std::expected<Loaded, Error> LoadIco(std::string_view source, int box) {
  auto dir = ico::ParseIco(source);
  if (!dir) return std::unexpected(Error::Wrap("render: unreadable ICO", std::move(dir.error())));
  const auto index = ChooseIcoEntry(*dir, box);
  if (!index) return std::unexpected(Error("render: ICO without entries"));
  auto img = DecodeIcoEntry(*dir, *index, source);
  if (!img) return std::unexpected(Error::Wrap("render: undecodable ICO", std::move(img.error())));
  return FromServiceImage(*img);
}

std::expected<Loaded, Error> LoadRaster(std::string_view source, int box) {
  auto config = platform::image::DecodeConfig(source);
  if (!config) {
    return std::unexpected(Error::Wrap("render: unknown image format", std::move(config.error())));
  }
  if (!WithinPixelLimit(config->width, config->height)) return std::unexpected(TooLarge());
  const std::string& format = config->format;
  const int longer = std::max(config->width, config->height);
  VipsImage* out = nullptr;
  if (format == "png") {
    return Finish(&out,
                  vips_pngload_buffer(Bytes(source), source.size(), &out, kSequential,
                                      kAccessSequential, kFailOn, kFailOnTruncated, nullptr),
                  "PNG");
  }
  if (format == "jpeg") {
    const int shrink = LoaderShrink(longer, box);
    const int jpeg_shrink = shrink >= 8 ? 8 : shrink >= 4 ? 4 : shrink >= 2 ? 2 : 1;
    return Finish(
        &out,
        vips_jpegload_buffer(Bytes(source), source.size(), &out, "shrink", jpeg_shrink, kSequential,
                             kAccessSequential, kFailOn, kFailOnTruncated, nullptr),
        "JPEG");
  }
  if (format == "gif") {
    return Finish(&out,
                  vips_gifload_buffer(Bytes(source), source.size(), &out, "n", 1, kSequential,
                                      kAccessSequential, kFailOn, kFailOnTruncated, nullptr),
                  "GIF");
  }
  if (format == "webp") {
    const double scale = 1.0 / LoaderShrink(longer, box);
    return Finish(
        &out,
        vips_webpload_buffer(Bytes(source), source.size(), &out, "n", 1, "scale", scale,
                             kSequential, kAccessSequential, kFailOn, kFailOnTruncated, nullptr),
        "WebP");
  }
  if (format == "avif") {
    return Finish(&out,
                  vips_heifload_buffer(Bytes(source), source.size(), &out, "n", 1, kSequential,
                                       kAccessSequential, kFailOn, kFailOnTruncated, nullptr),
                  "AVIF");
  }
  if (format == "ico") return LoadIco(source, box);
  if (format == "bmp") {
    auto img = platform::image::DecodeBmp(source);
    if (!img) return std::unexpected(Error::Wrap("render: BMP", std::move(img.error())));
    return FromServiceImage(*img);
  }
  return std::unexpected(Error("render: unsupported image format: " + format));
}

std::expected<Loaded, Error> LoadSvg(std::string_view source, int box) {
  if (!SvgAllowed()) return std::unexpected(Error("render: SVG is not rendered in this process"));
  // The document's own size first, to render it at the box rather than scale pixels.
  VipsImage* header = nullptr;
  if (vips_svgload_buffer(Bytes(source), source.size(), &header, nullptr) != 0) {
    return std::unexpected(VipsError("SVG"));
  }
  const ImagePtr natural(header);
  const double longer =
      std::max(vips_image_get_width(natural.get()), vips_image_get_height(natural.get()));
  // The loader's own range of scales.
  const double scale = std::clamp(box / longer, 0.001, 100000.0);
  if (!WithinPixelLimit(
          static_cast<std::int64_t>(std::ceil(vips_image_get_width(natural.get()) * scale)),
          static_cast<std::int64_t>(std::ceil(vips_image_get_height(natural.get()) * scale)))) {
    return std::unexpected(TooLarge());
  }
  VipsImage* out = nullptr;
  return Finish(&out,
                vips_svgload_buffer(Bytes(source), source.size(), &out, "scale", scale, nullptr),
                "SVG");
}

// Whether `in` is what the premultiplied shrink below reads: 8-bit sRGB, with or without alpha,
// no colour profile to import and no orientation to apply (those take the thumbnail path).
bool PlainSrgb(VipsImage* in) {
  const int bands = vips_image_get_bands(in);
  int orientation = 1;
  if (vips_image_get_typeof(in, VIPS_META_ORIENTATION) != 0) {
    (void)vips_image_get_int(in, VIPS_META_ORIENTATION, &orientation);
  }
  return vips_image_get_format(in) == VIPS_FORMAT_UCHAR && (bands == 3 || bands == 4) &&
         vips_image_guess_interpretation(in) == VIPS_INTERPRETATION_sRGB &&
         vips_image_get_typeof(in, VIPS_META_ICC_NAME) == 0 && orientation == 1;
}

// `in` (PlainSrgb) scaled down to fit `box` x `box`, its longer side exactly `box`: averaged over
// whole blocks of k x k pixels on premultiplied alpha in one pass over the decoded rows, k being
// the largest whole factor that leaves Lanczos3 at least a halving to do (the gap libvips'
// thumbnail keeps), then Lanczos3 for the rest, then back to straight alpha. Reads the source
// top to bottom a block of rows at a time, so a large source costs those rows, not its size.
// The result is float sRGB, with alpha when `in` has it.
std::expected<ImagePtr, Error> ShrinkPremultiplied(VipsImage* in, int box) {
  const int width = vips_image_get_width(in);
  const int height = vips_image_get_height(in);
  const int bands = vips_image_get_bands(in);
  const int longer = std::max(width, height);
  const double scale = static_cast<double>(box) / longer;
  const int fitWidth = std::clamp(static_cast<int>(std::lround(width * scale)), 1, box);
  const int fitHeight = std::clamp(static_cast<int>(std::lround(height * scale)), 1, box);
  const int k = std::max(1, static_cast<int>(static_cast<double>(longer) / box / 2));
  const int outWidth = (width + k - 1) / k;
  const int outHeight = (height + k - 1) / k;

  // Sums per output pixel: R*A, G*A, B*A and A (or R, G, B for an opaque source). 64 bits: a
  // block of a very long, thin source may hold millions of pixels.
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(outWidth) * bands);
  std::vector<float> averaged(static_cast<std::size_t>(outWidth) * outHeight * bands);
  const RegionPtr regionOwner(vips_region_new(in));
  VipsRegion* region = regionOwner.get();
  if (region == nullptr) return std::unexpected(VipsError("cannot read pixels"));
  for (int by = 0; by < outHeight; ++by) {
    VipsRect rows{0, by * k, width, std::min(k, height - by * k)};
    if (vips_region_prepare(region, &rows) != 0) return std::unexpected(VipsError("cannot decode"));
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = rows.top; y < rows.top + rows.height; ++y) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region, 0, y));
      for (int bx = 0; bx < outWidth; ++bx) {
        std::uint64_t* s = &sums[static_cast<std::size_t>(bx) * bands];
        const int end = std::min(width, (bx + 1) * k);
        for (int x = bx * k; x < end; ++x, p += bands) {
          if (bands == 4) {
            const std::uint32_t a = p[3];
            s[0] += p[0] * a;
            s[1] += p[1] * a;
            s[2] += p[2] * a;
            s[3] += a;
          } else {
            s[0] += p[0];
            s[1] += p[1];
            s[2] += p[2];
          }
        }
      }
    }
    float* out = &averaged[static_cast<std::size_t>(by) * outWidth * bands];
    for (int bx = 0; bx < outWidth; ++bx) {
      const double count =
          static_cast<double>(std::min(width, (bx + 1) * k) - bx * k) * rows.height;
      const std::uint64_t* s = &sums[static_cast<std::size_t>(bx) * bands];
      // Premultiplied colour in 0..255 units, as libvips' premultiply gives it.
      const double colour = bands == 4 ? count * 255.0 : count;
      for (int c = 0; c < 3; ++c) out[bx * bands + c] = static_cast<float>(s[c] / colour);
      if (bands == 4) out[bx * bands + 3] = static_cast<float>(s[3] / count);
    }
  }

  VipsImage* wrapped = vips_image_new_from_memory(averaged.data(), averaged.size() * sizeof(float),
                                                  outWidth, outHeight, bands, VIPS_FORMAT_FLOAT);
  if (wrapped == nullptr) return std::unexpected(VipsError("cannot wrap pixels"));
  ImagePtr current(wrapped);
  VipsImage* next = nullptr;
  if (outWidth != fitWidth || outHeight != fitHeight) {
    if (vips_reduce(current.get(), &next, static_cast<double>(outWidth) / fitWidth,
                    static_cast<double>(outHeight) / fitHeight, "kernel", VIPS_KERNEL_LANCZOS3,
                    nullptr) != 0) {
      return std::unexpected(VipsError("cannot scale"));
    }
    current.reset(next);
  }
  if (bands == 4) {
    if (vips_unpremultiply(current.get(), &next, nullptr) != 0) {
      return std::unexpected(VipsError("cannot scale"));
    }
    current.reset(next);
  }
  if (vips_copy(current.get(), &next, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    return std::unexpected(VipsError("cannot scale"));
  }
  current.reset(next);
  // The pixels above are this frame's: computed now, while they are alive.
  VipsImage* memory = vips_image_copy_memory(current.get());
  if (memory == nullptr) return std::unexpected(VipsError("cannot scale"));
  return ImagePtr(memory);
}

// Scales `in` to fit `box` x `box` and centres it on a transparent square, as sRGB with alpha.
std::expected<Pixels, Error> Fit(VipsImage* in, int box) {
  ImagePtr current(in);
  g_object_ref(in);
  VipsImage* next = nullptr;
  // Takes the output of the libvips call just made into `next` as the current image.
  auto step = [&](int status) -> bool {
    if (status != 0) return false;
    current.reset(next);
    next = nullptr;
    return true;
  };
  const int longer = std::max(vips_image_get_width(in), vips_image_get_height(in));
  // Enlarging by whole pixels first keeps small pixel-drawn icons crisp; the filter then
  // covers only the remaining fraction.
  if (const int k = box / longer; k >= 2) {
    if (!step(vips_zoom(current.get(), &next, k, k, nullptr))) {
      return std::unexpected(VipsError("cannot enlarge"));
    }
  }
  if (longer > box && PlainSrgb(current.get())) {
    // The common case, a plain 8-bit source larger than the box: most of a cold render's time
    // went into the thumbnail path's float passes over the whole source.
    auto shrunk = ShrinkPremultiplied(current.get(), box);
    if (!shrunk) return std::unexpected(std::move(shrunk.error()));
    current = *std::move(shrunk);
  } else if (!step(vips_thumbnail_image(current.get(), &next, box, "height", box, "size",
                                        VIPS_SIZE_BOTH, nullptr))) {
    // The thumbnail path: ICC import to sRGB, orientation, premultiplied Lanczos3 scaling.
    return std::unexpected(VipsError("cannot scale"));
  }
  if (!step(vips_colourspace(current.get(), &next, VIPS_INTERPRETATION_sRGB, nullptr))) {
    return std::unexpected(VipsError("cannot convert to sRGB"));
  }
  if (!vips_image_hasalpha(current.get())) {
    if (!step(vips_bandjoin_const1(current.get(), &next, 255.0, nullptr))) {
      return std::unexpected(VipsError("cannot add alpha"));
    }
  }
  if (vips_image_get_format(current.get()) != VIPS_FORMAT_UCHAR) {
    if (!step(vips_cast_uchar(current.get(), &next, nullptr))) {
      return std::unexpected(VipsError("cannot convert to 8 bits"));
    }
  }
  if (vips_image_get_bands(current.get()) != 4) {
    return std::unexpected(Error("render: unexpected number of channels"));
  }
  VipsArrayDouble* transparent = vips_array_double_newv(4, 0.0, 0.0, 0.0, 0.0);
  const int centred =
      vips_gravity(current.get(), &next, VIPS_COMPASS_DIRECTION_CENTRE, box, box, "extend",
                   VIPS_EXTEND_BACKGROUND, "background", transparent, nullptr);
  vips_area_unref(VIPS_AREA(transparent));
  if (!step(centred)) return std::unexpected(VipsError("cannot centre"));

  std::size_t size = 0;
  GBuffer memory(vips_image_write_to_memory(current.get(), &size));
  if (!memory) return std::unexpected(VipsError("cannot decode"));
  if (size != static_cast<std::size_t>(box) * box * 4) {
    return std::unexpected(Error("render: unexpected image size"));
  }
  Pixels out{box, box, {}};
  const auto* bytes = static_cast<const std::uint8_t*>(memory.get());
  out.rgba.assign(bytes, bytes + size);
  return out;
}

}  // namespace

std::expected<Pixels, Error> DecodeFitted(std::string_view source, SourceKind kind, int box) {
  if (!EngineStarted()) return std::unexpected(Error("render: engine not started"));
  if (box < 1 || box > kMaxEdge) return std::unexpected(Error("render: size out of range"));
  if (source.empty()) return std::unexpected(Error("render: empty source"));
  auto loaded = kind == SourceKind::kSvg ? LoadSvg(source, box) : LoadRaster(source, box);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return Fit(loaded->image.get(), box);
}

}  // namespace render::internal
