#include "tessaron/pipeline/measure.h"

#include <openssl/evp.h>

#include <array>
#include <new>

#include "platform/image/registry.h"
#include "platform/text/ascii.h"
#include "tessaron/model/formats.h"

namespace tessaron {

namespace {

// How far into a body the root "<svg" may start.
constexpr std::size_t kSvgRootWithin = 300;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the document type declaration that starts at `at` ("<!DOCTYPE"), just past its
// ">", or npos when it does not end within `window`. Quoted literals and an internal subset in
// brackets may hold ">".
std::size_t doctypeEnd(std::string_view window, std::size_t at) {
  char quote = 0;
  bool inSubset = false;
  for (std::size_t i = at + 2; i < window.size(); ++i) {
    const char c = window[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      inSubset = true;
    } else if (c == ']') {
      inSubset = false;
    } else if (c == '>' && !inSubset) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Where the first element of an XML document starts: past its prolog (XML declaration,
// processing instructions, comments, document type declaration, white space). npos when
// something else (text, an unclosed item) comes first, or nothing ends within `window`.
std::size_t firstElement(std::string_view window) {
  std::size_t at = 0;
  while (at < window.size()) {
    std::string_view rest = window.substr(at);
    std::size_t end = std::string_view::npos;
    if (isXmlSpace(rest.front())) {
      end = at + 1;
    } else if (rest.starts_with("<?")) {
      if (auto close = rest.find("?>", 2); close != std::string_view::npos) end = at + close + 2;
    } else if (rest.starts_with("<!--")) {
      if (auto close = rest.find("-->", 4); close != std::string_view::npos) end = at + close + 3;
    } else if (rest.size() >= 9 && rest.starts_with("<!") &&
               platform::text::EqualFoldAscii(rest.substr(2, 7), "DOCTYPE")) {
      end = doctypeEnd(window, at);
    } else {
      return rest.front() == '<' ? at : std::string_view::npos;
    }
    if (end == std::string_view::npos) return end;
    at = end;
  }
  return std::string_view::npos;
}

}  // namespace

bool isSVG(std::string_view body) {
  if (body.size() < 10) return false;
  if (!body.starts_with("<!") && !body.starts_with("<?") && !body.starts_with("<svg")) {
    return false;
  }
  // An HTML page (an error page, say) may carry an inline "<svg" near its start; an SVG document
  // has it as its root, after nothing but a prolog.
  const std::size_t root = firstElement(body.substr(0, kSvgRootWithin + 4));
  return root != std::string_view::npos && root <= kSvgRootWithin &&
         body.substr(root).starts_with("<svg");
}

std::expected<ImageMeasure, platform::Error> measureImage(std::string_view body) {
  if (isSVG(body)) return ImageMeasure{"svg", 9999, 9999};
  // The header alone gives format and size; pixels are decoded only when a colour is asked.
  auto config = platform::image::DecodeConfig(body);
  if (!config) {
    return std::unexpected(
        platform::Error::Wrap("tessaron: unknown image format", std::move(config.error())));
  }
  return ImageMeasure{FormatOfReader(config->format), config->width, config->height};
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
