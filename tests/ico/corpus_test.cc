// Real images that nobody on the team made (scripts/fetch-image-corpus.sh unpacks them from
// Debian packages), read through the registry with every format registered, as the service
// reads icons. Our header readers must agree with libpng, giflib, libjpeg-turbo and libwebp on
// format and size (with WebPGetInfo too), and must not accept a file that the decoders refuse.

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "ico/ico.h"
#include "platform/image/registry.h"
#include "support/files.h"
#include "support/required_tool.h"

namespace ico {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;

fs::path CorpusDir() {
  const char* env = std::getenv("PELORID_IMAGE_CORPUS");
  return env != nullptr && *env != '\0' ? fs::path(env) : fs::path(PELORID_IMAGE_CORPUS_DEFAULT);
}

// The format the registry must report for a file name's extension; "" for cursors, which it
// must not recognise.
std::optional<std::string> FormatForExtension(std::string ext) {
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, std::string> kByExtension = {
      {".png", "png"}, {".gif", "gif"}, {".jpg", "jpeg"},  {".jpeg", "jpeg"}, {".bmp", "bmp"},
      {".ico", "ico"}, {".cur", ""},    {".webp", "webp"}, {".avif", "avif"}};
  auto it = kByExtension.find(ext);
  if (it == kByExtension.end()) return std::nullopt;
  return it->second;
}

struct Tally {
  int decoded = 0;
  int refused = 0;
};

TEST(ImageCorpus, HeaderReadersAgreeWithTheDecoders) {
  const fs::path dir = CorpusDir();
  std::error_code ec;
  REQUIRE_TOOL(fs::is_directory(dir, ec) && !fs::is_empty(dir, ec),
               "no image corpus at " << dir << "; run scripts/fetch-image-corpus.sh");
  Register();

  std::map<std::string, Tally> tally;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && FormatForExtension(entry.path().extension().string())) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "the corpus at " << dir << " holds no images";

  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    const std::string want_format = *FormatForExtension(path.extension().string());
    const std::string data = ReadFile(path);
    auto config = platform::image::DecodeConfig(data);
    auto img = platform::image::Decode(data);
    // Real files cut short must fail cleanly, never read past their end (ASan), and never
    // decode where the header cannot be read.
    for (std::size_t n : {data.size() / 2, data.empty() ? 0 : data.size() - 1}) {
      std::string cut = data.substr(0, n);
      if (platform::image::Decode(cut)) {
        EXPECT_TRUE(platform::image::DecodeConfig(cut).has_value()) << "cut at " << n;
      }
    }

    if (want_format.empty()) {
      // Cursor files share the icon layout but are not icons.
      ASSERT_FALSE(config.has_value()) << config->format;
      EXPECT_EQ(config.error().message(), "image: unknown format");
      ++tally["cursor"].refused;
      continue;
    }
    if (!config) {
      // A header we refuse must be one the decoder refuses too.
      EXPECT_FALSE(img.has_value())
          << "header refused (" << config.error().message() << ") but the image decodes";
      EXPECT_NE(config.error().message(), "image: unknown format");
      ++tally[want_format].refused;
      continue;
    }
    EXPECT_EQ(config->format, want_format);
    if (config->format == "webp") {
      int width = 0, height = 0;
      ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                              &width, &height));
      EXPECT_EQ(width, config->width);
      EXPECT_EQ(height, config->height);
    }
    if (!img) {
      // Measuring an icon reads only its directory; its chosen entry may still be undecodable.
      EXPECT_EQ(config->format, "ico") << "header read " << config->width << "x" << config->height
                                       << ", decoder refused: " << img.error().message();
      ++tally[want_format].refused;
      continue;
    }
    const platform::image::Rect& b = img->bounds();
    if (config->format == "gif") {
      EXPECT_TRUE(b.min_x >= 0 && b.min_y >= 0 && b.max_x <= config->width &&
                  b.max_y <= config->height)
          << "first frame outside the logical screen";
    } else {
      EXPECT_EQ(b, (platform::image::Rect{0, 0, config->width, config->height}));
    }
    ++tally[want_format].decoded;
  }

  std::ostringstream summary;
  for (const auto& [format, t] : tally) {
    summary << format << ": " << t.decoded << " decoded, " << t.refused << " refused; ";
  }
  std::cout << "[ corpus   ] " << files.size() << " files; " << summary.str() << "\n";
}

}  // namespace
}  // namespace ico
