// The ICO reader on arbitrary bytes: the directory reads exactly when its header and all its
// entries are there; the chosen entry is one that no other entry exceeds in both directions;
// measuring reports that entry's size; decoding never succeeds where measuring fails, gives a
// bitmap entry half its stored height, and never reads outside the data (ASan).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "ico/ico.h"
#include "ico/ico_internal.h"
#include "image_pixels.h"
#include "platform/image/codecs.h"

namespace {

std::uint32_t Le32(std::string_view d, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24;
}

void CheckChoice(const ico::icondir& dir) {
  const auto best = dir.FindTessaron();
  FUZZ_CHECK(best.has_value() == !dir.Entries.empty());
  if (!best) return;
  bool listed = false;
  for (const auto& e : dir.Entries) {
    listed = listed || e == *best;
    FUZZ_CHECK(!(e.width() > best->width() && e.height() > best->height()),
               "an entry larger in both directions was passed over");
  }
  FUZZ_CHECK(listed, "the chosen entry is not in the directory");
  const auto& first = dir.Entries.front();
  FUZZ_CHECK(*best == first || (best->width() > first.width() && best->height() > first.height()),
             "the first entry was replaced by one not larger in both directions");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ico::Register();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);

  auto dir = ico::ParseIco(data);
  const std::size_t count =
      size >= 6 ? static_cast<std::size_t>(bytes[4]) | static_cast<std::size_t>(bytes[5]) << 8 : 0;
  const bool complete = size >= 6 && size >= 6 + 16 * count;
  FUZZ_CHECK(dir.has_value() == complete, "directory read does not match its length");
  if (!dir) {
    FUZZ_CHECK(dir.error().message() == platform::image::EndOfData().message(),
               dir.error().message());
  } else {
    FUZZ_CHECK(dir->Entries.size() == count);
    CheckChoice(*dir);
  }

  auto config = ico::DecodeConfig(data);
  if (config) {
    const auto best = dir->FindTessaron();
    FUZZ_CHECK(config->width == best->width() && config->height == best->height());
    FUZZ_CHECK(config->width >= 1 && config->width <= 256 && config->height >= 1 &&
               config->height <= 256);
  } else if (dir) {
    FUZZ_CHECK(dir->Entries.empty());
    FUZZ_CHECK(config.error().message() == ico::ErrInvalid().message(), config.error().message());
  }

  auto img = ico::Decode(data);
  if (!dir || dir->Entries.empty()) {
    FUZZ_CHECK(!img.has_value(), "decoded without a directory entry");
    FUZZ_CHECK(img.error().message() == ico::ErrInvalid().message(), img.error().message());
    return 0;
  }
  if (!img) return 0;
  fuzz::CheckDecodedImage(*img);

  // A bitmap entry (one whose data is no PNG) decodes to the stated width and half the stored
  // height: the rows of the transparency mask are never image rows.
  const auto entry = *dir->FindTessaron();
  const std::string_view at_offset =
      entry.Offset <= data.size() ? data.substr(entry.Offset) : std::string_view();
  if (!platform::image::DecodePng(at_offset)) {
    const auto bmp = ico::internal::makeFullBMPBytes(entry, data);
    FUZZ_CHECK(bmp.has_value(), "decoded a bitmap entry that cannot be rebuilt");
    FUZZ_CHECK(bmp->size() <= ico::internal::kBitmapHeaderWriteSize + entry.Size);
    const auto width = static_cast<std::int32_t>(Le32(data, entry.Offset + 4));
    const auto height = static_cast<std::int32_t>(Le32(data, entry.Offset + 8) >> 1);
    FUZZ_CHECK(img->bounds().Dx() == width && img->bounds().Dy() == height,
               std::to_string(img->bounds().Dx()) + "x" + std::to_string(img->bounds().Dy()));
  }
  return 0;
}
