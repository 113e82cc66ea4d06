#include <avif/avif.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/image/codec_internal.h"
#include "platform/image/codecs.h"
#include "platform/image/reader_internal.h"

namespace platform::image {
namespace {

using internal::FormatError;
using platform::bytes::Be32;
using platform::bytes::U8;

Error Invalid(std::string_view what) { return FormatError("avif", what); }

// One ISOBMFF box: its type and its content (after the header), cut to the data that is there.
// `complete` is false when the data ends before the box does.
struct Box {
  std::string_view type;
  std::string_view content;
  bool complete = true;
};

// Reads the box at the start of `data`: a 32-bit size and a type, the size 1 meaning a 64-bit
// size follows and 0 meaning the box runs to the end of `data`. A size smaller than the header
// is an error; one larger than what is left gives an incomplete box.
std::expected<Box, Error> ReadBox(std::string_view data) {
  if (data.size() < 8) return std::unexpected(EndOfData());
  std::uint64_t size = Be32(data, 0);
  std::size_t header = 8;
  if (size == 1) {
    if (data.size() < 16) return std::unexpected(EndOfData());
    size = std::uint64_t{Be32(data, 8)} << 32 | Be32(data, 12);
    header = 16;
  } else if (size == 0) {
    size = data.size();
  }
  if (size < header) return std::unexpected(Invalid("box size smaller than its header"));
  Box box{data.substr(4, 4), data.substr(header), true};
  if (size - header < box.content.size()) {
    box.content = box.content.substr(0, static_cast<std::size_t>(size - header));
  } else if (size - header > box.content.size()) {
    box.complete = false;
  }
  return box;
}

// Calls `visit(box)` for each box in `data`, in order, until it returns false or the boxes end.
// Stops with an error at a malformed box header; an incomplete box is visited and ends the walk.
template <typename Visit>
std::expected<void, Error> ForEachBox(std::string_view data, Visit&& visit) {
  while (!data.empty()) {
    auto box = ReadBox(data);
    if (!box) return std::unexpected(std::move(box.error()));
    if (!visit(*box) || !box->complete) return {};
    data.remove_prefix(static_cast<std::size_t>(box->content.data() - data.data()) +
                       box->content.size());
  }
  return {};
}

// The first box of the file, when it is a "ftyp": major brand, minor version and compatible
// brands, 4 bytes each.
bool NamesAvifBrand(std::string_view data) {
  auto ftyp = ReadBox(data);
  if (!ftyp || ftyp->type != "ftyp") return false;
  const std::string_view brands = ftyp->content;
  for (std::size_t at = 0; at + 4 <= brands.size(); at += 4) {
    if (at == 4) continue;  // the minor version
    const std::string_view brand = brands.substr(at, 4);
    if (brand == "avif" || brand == "avis") return true;
  }
  return false;
}

// What the header reader needs from the "meta" box.
struct Meta {
  std::optional<std::uint32_t> primary;
  // 1-based property index -> the property box ("ipco" order).
  std::vector<Box> properties;
  // (item, property index) pairs from every "ipma" box.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> associations;
  // False when the data ends inside "meta": what is missing may still come.
  bool complete = true;
};

// A full box's version and flags, then the rest.
struct FullBox {
  std::uint8_t version = 0;
  std::uint32_t flags = 0;
  std::string_view rest;
};

std::expected<FullBox, Error> ReadFullBox(const Box& box) {
  if (box.content.size() < 4) return std::unexpected(EndOfData());
  return FullBox{U8(box.content, 0), Be32(box.content, 0) & 0xFFFFFF, box.content.substr(4)};
}

// A reader of big-endian fields that fails, rather than reads past the end, when data is short.
class Fields {
 public:
  explicit Fields(std::string_view data) : data_(data) {}
  std::optional<std::uint32_t> Read(int bytes) {
    if (data_.size() < static_cast<std::size_t>(bytes)) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | U8(data_, static_cast<std::size_t>(i));
    data_.remove_prefix(static_cast<std::size_t>(bytes));
    return v;
  }

 private:
  std::string_view data_;
};

std::expected<void, Error> ReadPitm(const Box& box, Meta& meta) {
  auto full = ReadFullBox(box);
  if (!full) return std::unexpected(std::move(full.error()));
  auto id = Fields(full->rest).Read(full->version == 0 ? 2 : 4);
  if (!id) return std::unexpected(EndOfData());
  meta.primary = *id;
  return {};
}

std::expected<void, Error> ReadIpma(const Box& box, Meta& meta) {
  auto full = ReadFullBox(box);
  if (!full) return std::unexpected(std::move(full.error()));
  Fields f(full->rest);
  auto count = f.Read(4);
  if (!count) return std::unexpected(EndOfData());
  // Every entry holds at least an item ID and an association count, so a count beyond what
  // the box can hold runs out of data below rather than looping on.
  for (std::uint32_t e = 0; e < *count; ++e) {
    auto item = f.Read(full->version < 1 ? 2 : 4);
    auto n = f.Read(1);
    if (!item || !n) return std::unexpected(EndOfData());
    for (std::uint32_t a = 0; a < *n; ++a) {
      // The top bit marks an essential property; the rest is the index.
      const bool wide = (full->flags & 1) != 0;
      auto entry = f.Read(wide ? 2 : 1);
      if (!entry) return std::unexpected(EndOfData());
      const std::uint32_t index = *entry & (wide ? 0x7FFF : 0x7F);
      if (index != 0) meta.associations.emplace_back(*item, index);
    }
  }
  return {};
}

std::expected<void, Error> ReadIprp(const Box& iprp, Meta& meta) {
  std::optional<Error> failed;
  auto walked = ForEachBox(iprp.content, [&](const Box& box) {
    if (box.type == "ipco") {
      auto props = ForEachBox(box.content, [&](const Box& property) {
        meta.properties.push_back(property);
        return true;
      });
      if (!props) failed = std::move(props.error());
    } else if (box.type == "ipma") {
      if (auto ok = ReadIpma(box, meta); !ok) failed = std::move(ok.error());
    }
    return !failed;
  });
  if (!walked) return walked;
  if (failed) return std::unexpected(std::move(*failed));
  return {};
}

std::expected<Meta, Error> ReadMeta(std::string_view file) {
  std::optional<Box> meta_box;
  auto top = ForEachBox(file, [&](const Box& box) {
    if (box.type != "meta") return true;
    meta_box = box;
    return false;
  });
  if (!top) return std::unexpected(std::move(top.error()));
  if (!meta_box) return std::unexpected(EndOfData());
  auto full = ReadFullBox(*meta_box);
  if (!full) return std::unexpected(std::move(full.error()));
  if (full->version != 0) return std::unexpected(Invalid("meta: unknown version"));

  Meta meta;
  meta.complete = meta_box->complete;
  std::optional<Error> failed;
  auto walked = ForEachBox(full->rest, [&](const Box& box) {
    std::expected<void, Error> ok;
    if (box.type == "pitm") ok = ReadPitm(box, meta);
    if (box.type == "iprp") ok = ReadIprp(box, meta);
    if (!ok) failed = std::move(ok.error());
    return !failed;
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (failed) return std::unexpected(std::move(*failed));
  return meta;
}

std::expected<Dimensions, Error> ReadHeader(std::string_view data) {
  if (!NamesAvifBrand(data)) return std::unexpected(Invalid("not an AVIF file"));
  auto meta = ReadMeta(data);
  if (!meta) return std::unexpected(std::move(meta.error()));
  // A file cut inside "meta" is short of data rather than wrong.
  auto missing = [&](std::string_view what) {
    return std::unexpected(meta->complete ? Invalid(what) : EndOfData());
  };
  if (!meta->primary) return missing("no primary item");
  for (const auto& [item, index] : meta->associations) {
    if (item != *meta->primary || index > meta->properties.size()) continue;
    const Box& property = meta->properties[index - 1];
    if (property.type != "ispe") continue;
    auto full = ReadFullBox(property);
    if (!full) return std::unexpected(std::move(full.error()));
    Fields f(full->rest);
    auto width = f.Read(4);
    auto height = f.Read(4);
    if (!width || !height) return std::unexpected(EndOfData());
    if (*width == 0 || *height == 0 || *width > 0x7FFFFFFF || *height > 0x7FFFFFFF) {
      return std::unexpected(Invalid("invalid image size"));
    }
    return Dimensions{static_cast<int>(*width), static_cast<int>(*height)};
  }
  return missing("no image size for the primary item");
}

struct DecoderDeleter {
  void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};

// Frees the pixels of an RGB image that libavif allocated.
struct RgbPixels {
  avifRGBImage rgb{};
  ~RgbPixels() { avifRGBImageFreePixels(&rgb); }
};

Error LibraryError(avifResult result) { return Invalid(avifResultToString(result)); }

std::expected<Image, Error> DecodePixels(std::string_view data, Dimensions size) {
  std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avifDecoderCreate());
  if (decoder == nullptr) return std::unexpected(Invalid("out of memory"));
  decoder->maxThreads = 1;
  // The primary item is the image whose size the header reader took.
  decoder->requestedSource = AVIF_DECODER_SOURCE_PRIMARY_ITEM;
  decoder->imageSizeLimit = static_cast<std::uint32_t>(kMaxPixels);
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  avifResult result = avifDecoderSetIOMemory(
      decoder.get(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder.get());
  if (result == AVIF_RESULT_OK) result = avifDecoderNextImage(decoder.get());
  if (result != AVIF_RESULT_OK) return std::unexpected(LibraryError(result));

  const avifImage* image = decoder->image;
  if (image->width != static_cast<std::uint32_t>(size.width) ||
      image->height != static_cast<std::uint32_t>(size.height)) {
    return std::unexpected(Invalid("image size differs from the header"));
  }
  RgbPixels out;
  avifRGBImageSetDefaults(&out.rgb, image);
  out.rgb.format = AVIF_RGB_FORMAT_RGBA;
  out.rgb.depth = image->depth > 8 ? 16 : 8;
  out.rgb.alphaPremultiplied = AVIF_FALSE;
  avifRGBImageAllocatePixels(&out.rgb);
  if (out.rgb.pixels == nullptr) return std::unexpected(Invalid("out of memory"));
  result = avifImageYUVToRGB(image, &out.rgb);
  if (result != AVIF_RESULT_OK) return std::unexpected(LibraryError(result));

  Image img(Rect{0, 0, size.width, size.height});
  for (int y = 0; y < size.height; ++y) {
    const std::uint8_t* row = out.rgb.pixels + static_cast<std::size_t>(out.rgb.rowBytes) * y;
    for (int x = 0; x < size.width; ++x) {
      if (out.rgb.depth == 8) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        img.Set(x, y, FromStraight8(p[0], p[1], p[2], p[3]));
      } else {
        // Samples in host order, scaled by libavif to the full 16-bit range.
        const auto* p =
            reinterpret_cast<const std::uint16_t*>(row) + static_cast<std::size_t>(x) * 4;
        img.Set(x, y, FromStraight16(p[0], p[1], p[2], p[3]));
      }
    }
  }
  return img;
}

}  // namespace

bool IsAvif(std::string_view data) { return NamesAvifBrand(data); }

std::expected<Dimensions, Error> DecodeAvifConfig(std::string_view data) {
  return ReadHeader(data);
}

std::expected<Image, Error> DecodeAvif(std::string_view data) {
  // Our header reader decides first, so nothing decodes that it refuses, and an oversized image
  // is refused before libavif allocates anything for it.
  auto size = ReadHeader(data);
  if (!size) return std::unexpected(std::move(size.error()));
  if (!WithinPixelLimit(size->width, size->height)) {
    return std::unexpected(internal::TooLarge("avif"));
  }
  return internal::WithoutThrowing("avif", [&] { return DecodePixels(data, *size); });
}

namespace readers {

// The brand may stand anywhere in a list, so no fixed bytes tell an AVIF file.
internal::Reader avif() {
  using namespace std::string_view_literals;
  return {"avif", ""sv, IsAvif, DecodeAvifConfig, DecodeAvif};
}

}  // namespace readers

}  // namespace platform::image
