#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/image/image.h"

namespace platform::image {

// What a header says about an image: the registered name of its format and its dimensions.
struct Config {
  std::string format;
  int width = 0;
  int height = 0;

  friend bool operator==(const Config&, const Config&) = default;
};

// A format's header reader and decoder. Both take the whole stream and never read outside it.
using DecodeConfigFunc = std::expected<Dimensions, Error> (*)(std::string_view data);
using DecodeFunc = std::expected<Image, Error> (*)(std::string_view data);

// Adds a format: streams whose leading bytes match `magic` ("?" matches any one byte) go to
// `decode_config` and `decode`. Formats are tried in the order they were added; the readers that
// docs/image_formats.tsv names are there from the start, in its order. Returns false, and changes
// nothing, when `name` is already registered, so registering twice is harmless.
//
// Meant for start-up; safe to call concurrently with the other functions all the same.
bool Register(std::string_view name, std::string_view magic, DecodeConfigFunc decode_config,
              DecodeFunc decode);

// Reads format and dimensions from the header alone, without decoding pixels. Fails with
// "image: unknown format" when no registered format matches the leading bytes, else with the
// header reader's error.
std::expected<Config, Error> DecodeConfig(std::string_view data);

// Decodes the pixels of a stream of any registered format. Fails with "image: unknown format"
// or the decoder's error; the built-in decoders refuse an image over kMaxPixels before they
// allocate anything for its pixels.
std::expected<Image, Error> Decode(std::string_view data);

}  // namespace platform::image
