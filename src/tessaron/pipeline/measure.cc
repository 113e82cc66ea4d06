#include "tessaron/pipeline/measure.h"

#include <openssl/evp.h>

#include <array>
#include <new>

#include "platform/image/registry.h"

namespace tessaron {

bool isSVG(std::string_view body) {
  if (body.size() < 10) return false;
  if (!body.starts_with("<!") && !body.starts_with("<?") && !body.starts_with("<svg")) {
    return false;
  }
  const std::size_t at = body.find("<svg");
  return at != std::string_view::npos && at <= 300;
}

std::expected<ImageMeasure, platform::Error> measureImage(std::string_view body) {
  if (isSVG(body)) return ImageMeasure{"svg", 9999, 9999};
  // The header alone gives format and size; pixels are decoded only when a colour is asked.
  auto config = platform::image::DecodeConfig(body);
  if (!config) {
    return std::unexpected(
        platform::Error::Wrap("tessaron: unknown image format", std::move(config.error())));
  }
  return ImageMeasure{config->format == "jpeg" ? "jpg" : std::move(config->format), config->width,
                      config->height};
}

std::string sha1Sum(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // SHA-1 over bytes in memory fails only when the library cannot allocate its context.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

}  // namespace tessaron
