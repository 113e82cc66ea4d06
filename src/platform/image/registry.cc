#include "platform/image/registry.h"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "platform/image/reader_internal.h"

namespace platform::image {
namespace {

// A format is recognised by its magic or, where fixed bytes cannot tell it (an AVIF file names
// its brand anywhere in a list), by a function of the leading bytes.
using SniffFunc = bool (*)(std::string_view data);

struct Format {
  std::string name;
  std::string magic{};
  // When set, this alone decides and the magic is not looked at.
  SniffFunc sniff = nullptr;
  DecodeConfigFunc decode_config;
  DecodeFunc decode;
};

// Data shorter than the magic never matches. "GIF8?a" takes both GIF87a and GIF89a.
bool MatchesMagic(std::string_view magic, std::string_view data) {
  if (data.size() < magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i) {
    if (magic[i] != '?' && magic[i] != data[i]) return false;
  }
  return true;
}

bool Matches(const Format& f, std::string_view data) {
  return f.sniff != nullptr ? f.sniff(data) : MatchesMagic(f.magic, data);
}

class Formats {
 public:
  Formats() {
    for (const internal::Reader& reader : internal::BuiltInReaders()) {
      Add(Format{.name = std::string(reader.name),
                 .magic = std::string(reader.magic),
                 .sniff = reader.sniff,
                 .decode_config = reader.decode_config,
                 .decode = reader.decode});
    }
  }

  bool Add(std::string_view name, std::string_view magic, DecodeConfigFunc decode_config,
           DecodeFunc decode) {
    return Add(Format{.name = std::string(name),
                      .magic = std::string(magic),
                      .decode_config = decode_config,
                      .decode = decode});
  }

  bool Add(Format format) {
    // The name check and the insertion share one exclusive lock, so two threads adding the same
    // name cannot both succeed.
    std::unique_lock lock(mu_);
    for (const Format& f : formats_) {
      if (f.name == format.name) return false;
    }
    formats_.push_back(std::move(format));
    return true;
  }

  // Returns a copy because a later push_back may move the entries once the lock is gone.
  std::optional<Format> Match(std::string_view data) const {
    std::shared_lock lock(mu_);
    for (const Format& f : formats_) {
      if (Matches(f, data)) return f;
    }
    return std::nullopt;
  }

 private:
  mutable std::shared_mutex mu_;
  std::vector<Format> formats_;
};

// Built on first use, so the built-in formats precede registered ones even when Register runs
// during static initialisation.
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
