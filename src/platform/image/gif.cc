#include <gif_lib.h>

#include <algorithm>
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
using platform::bytes::U8;

// Signature and logical screen descriptor.
constexpr std::size_t kScreenEnd = 6 + 7;

// The signature is judged as soon as six bytes are there, so other data is reported as not a GIF,
// while a cut header gives EndOfData.
std::expected<Dimensions, Error> ReadScreen(std::string_view d) {
  if (d.size() < 6) return std::unexpected(EndOfData());
  if (d.substr(0, 6) != "GIF87a" && d.substr(0, 6) != "GIF89a") {
    return std::unexpected(FormatError("gif", "not a GIF file"));
  }
  if (d.size() < kScreenEnd) return std::unexpected(EndOfData());
  // The low three bits n stand for 2^(n+1) colours of 3 bytes each: n = 1 needs 3 << 2 = 12 bytes,
  // n = 7 needs 768.
  const std::uint8_t flags = U8(d, 10);
  // giflib reads the global colour table together with the screen, so it must be there.
  if ((flags & 0x80) != 0 && d.size() - kScreenEnd < 3u << ((flags & 7) + 1)) {
    return std::unexpected(EndOfData());
  }
  return Dimensions{Le16(d, 6), Le16(d, 8)};
}

// The read position that giflib advances through ReadData. `pos` stays at or below data.size(), so
// the subtraction there cannot wrap.
struct GifInput {
  std::string_view data;
  std::size_t pos = 0;
};

// Copies what is left when fewer than `n` bytes remain; giflib sees the short count and reports a
// read error.
int ReadData(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  std::size_t take = std::min(static_cast<std::size_t>(n < 0 ? 0 : n), in->data.size() - in->pos);
  std::memcpy(out, in->data.data() + in->pos, take);
  in->pos += take;
  return static_cast<int>(take);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

Error GifError(int code) {
  const char* text = GifErrorString(code);
  return FormatError("gif", text != nullptr ? text : "decoding failed");
}

// The transparent colour index of a graphic control extension, when it sets one.
struct Transparency {
  bool set = false;
  int index = 0;
};

// Skips one extension, remembering the transparent index of a graphic control block.
std::expected<void, Error> ReadExtension(GifFileType* gif, Transparency& transparency) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
    return std::unexpected(GifError(gif->Error));
  }
  // block[0] is the length of the sub-block, so 4 guarantees that the flags at block[1] and the
  // index at block[4] are there. A later control block replaces what an earlier one set.
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    transparency.set = (block[1] & 0x01) != 0;
    transparency.index = block[4];
  }
  // The remaining sub-blocks must be consumed up to the terminator, where giflib sets `block` to
  // null; otherwise the next record would be read from the middle of the extension.
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
      return std::unexpected(GifError(gif->Error));
    }
  }
  return {};
}

std::expected<Image, Error> ReadFrame(GifFileType* gif, const Transparency& transparency) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(GifError(gif->Error));
  const GifImageDesc& desc = gif->Image;
  const Rect frame{desc.Left, desc.Top, desc.Left + desc.Width, desc.Top + desc.Height};
  if (desc.Left < 0 || desc.Top < 0 || desc.Width < 0 || desc.Height < 0 ||
      frame.max_x > gif->SWidth || frame.max_y > gif->SHeight) {
    return std::unexpected(FormatError("gif", "frame bounds larger than image bounds"));
  }
  // The frame's own colour table takes precedence over the global one.
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (map == nullptr) return std::unexpected(FormatError("gif", "no color table"));

  std::vector<Rgba> palette;
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType& c = map->Colors[i];
    palette.push_back(Rgba{c.Red, c.Green, c.Blue, 0xFF});
  }
  if (transparency.set) {
    // An index past the table is tolerated: the table grows with transparent entries.
    if (static_cast<std::size_t>(transparency.index) >= palette.size()) {
      // With 4 colours and index 6 the palette grows to 7 entries, so pixel values 4 and 5 become
      // transparent too instead of failing in read_row.
      palette.resize(static_cast<std::size_t>(transparency.index) + 1, Rgba{});
    }
    palette[static_cast<std::size_t>(transparency.index)] = Rgba{};
  }

  Image img(frame);
  if (frame.Empty()) return img;
  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  auto read_row = [&](int row) -> std::expected<void, Error> {
    if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
      return std::unexpected(GifError(gif->Error));
    }
    for (int x = 0; x < desc.Width; ++x) {
      // Checked before the lookup, since the code size can allow values beyond a short palette.
      if (line[static_cast<std::size_t>(x)] >= palette.size()) {
        return std::unexpected(FormatError("gif", "invalid pixel value"));
      }
      img.Set(frame.min_x + x, frame.min_y + row, palette[line[static_cast<std::size_t>(x)]]);
    }
    return {};
  };
  if (desc.Interlace) {
    // Rows arrive in four passes: every 8th from 0, every 8th from 4, every 4th from 2, then
    // every 2nd from 1.
    constexpr int kStart[] = {0, 4, 2, 1};
    constexpr int kStep[] = {8, 8, 4, 2};
    // For a height of 10 the passes fill rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) {
        if (auto ok = read_row(row); !ok) return std::unexpected(std::move(ok.error()));
      }
    }
  } else {
    for (int row = 0; row < desc.Height; ++row) {
      if (auto ok = read_row(row); !ok) return std::unexpected(std::move(ok.error()));
    }
  }
  return img;
}

// `in` is declared before the handle, so it outlives the giflib object that points to it.
std::expected<Image, Error> DecodeFirstFrame(std::string_view data) {
  GifInput in{data};
  int error = 0;
  GifHandle gif(DGifOpen(&in, ReadData, &error));
  if (gif == nullptr) return std::unexpected(GifError(error));
  Transparency transparency;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
      return std::unexpected(GifError(gif->Error));
    }
    switch (record) {
      case IMAGE_DESC_RECORD_TYPE:
        return ReadFrame(gif.get(), transparency);
      case EXTENSION_RECORD_TYPE:
        if (auto ok = ReadExtension(gif.get(), transparency); !ok) {
          return std::unexpected(std::move(ok.error()));
        }
        break;
      case TERMINATE_RECORD_TYPE:
        return std::unexpected(FormatError("gif", "no image"));
      default:
        return std::unexpected(FormatError("gif", "invalid record"));
    }
  }
}

}  // namespace

std::expected<Dimensions, Error> DecodeGifConfig(std::string_view data) { return ReadScreen(data); }

std::expected<Image, Error> DecodeGif(std::string_view data) {
  auto screen = ReadScreen(data);
  if (!screen) return std::unexpected(std::move(screen.error()));
  // Frames lie inside the screen, so the screen bounds what the first frame may allocate.
  if (!WithinPixelLimit(screen->width, screen->height)) {
    return std::unexpected(internal::TooLarge("gif"));
  }
  return internal::WithoutThrowing("gif", [&] { return DecodeFirstFrame(data); });
}

namespace readers {

internal::Reader gif() {
  using namespace std::string_view_literals;
  return {"gif", "GIF8?a"sv, nullptr, DecodeGifConfig, DecodeGif};
}

}  // namespace readers

}  // namespace platform::image
