#include "platform/image/registry.h"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "platform/image/codecs.h"

namespace platform::image {
namespace {

struct Format {
  std::string name;
  std::string magic;
  DecodeConfigFunc decode_config;
  DecodeFunc decode;
};

bool Matches(std::string_view magic, std::string_view data) {
  if (data.size() < magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i) {
    if (magic[i] != '?' && magic[i] != data[i]) return false;
  }
  return true;
}

class Formats {
 public:
  Formats() {
    using namespace std::string_view_literals;
    Add("png", "\x89PNG\r\n\x1a\n"sv, DecodePngConfig, DecodePng);
    Add("gif", "GIF8?a"sv, DecodeGifConfig, DecodeGif);
    Add("jpeg", "\xff\xd8"sv, DecodeJpegConfig, DecodeJpeg);
    // The four reserved bytes of a BMP file header are zero.
    Add("bmp", "BM????\0\0\0\0"sv, DecodeBmpConfig, DecodeBmp);
  }

  bool Add(std::string_view name, std::string_view magic, DecodeConfigFunc decode_config,
           DecodeFunc decode) {
    std::unique_lock lock(mu_);
    for (const Format& f : formats_) {
      if (f.name == name) return false;
    }
    formats_.push_back(Format{std::string(name), std::string(magic), decode_config, decode});
    return true;
  }

  std::optional<Format> Match(std::string_view data) const {
    std::shared_lock lock(mu_);
    for (const Format& f : formats_) {
      if (Matches(f.magic, data)) return f;
    }
    return std::nullopt;
  }

 private:
  mutable std::shared_mutex mu_;
  std::vector<Format> formats_;
};

Formats& Registry() {
  static Formats formats;
  return formats;
}

Error UnknownFormat() { return Error("image: unknown format"); }

}  // namespace

bool Register(std::string_view name, std::string_view magic, DecodeConfigFunc decode_config,
              DecodeFunc decode) {
  return Registry().Add(name, magic, decode_config, decode);
}

std::expected<Config, Error> DecodeConfig(std::string_view data) {
  std::optional<Format> format = Registry().Match(data);
  if (!format) return std::unexpected(UnknownFormat());
  auto dims = format->decode_config(data);
  if (!dims) return std::unexpected(std::move(dims.error()));
  return Config{format->name, dims->width, dims->height};
}

std::expected<Image, Error> Decode(std::string_view data) {
  std::optional<Format> format = Registry().Match(data);
  if (!format) return std::unexpected(UnknownFormat());
  return format->decode(data);
}

}  // namespace platform::image
