#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/charset/charset.h"
#include "platform/charset/charset_internal.h"
#include "platform/text/utf8.h"

namespace platform::charset {
namespace {

using detail::Decoder;
using detail::Encoding;

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD

// The Encoding Standard's UTF-8 decoder: each maximal malformed subpart becomes one U+FFFD.
// Valid input is handed back as it is.
std::string decodeUTF8(std::string in) {
  std::string out;
  std::size_t copied = 0;  // in[0, copied) is already in `out`, or nothing is when valid
  bool valid = true;
  for (std::size_t i = 0; i < in.size();) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      ++i;
      continue;
    }
    const text::Utf8Char c = text::DecodeUtf8(std::string_view(in).substr(i));
    if (c.valid()) {
      i += c.length;
      continue;
    }
    if (valid) {
      out.reserve(in.size() + 16);
      valid = false;
    }
    out.append(in, copied, i - copied);
    out += kReplacementChar;
    i += c.length;
    copied = i;
  }
  if (valid) return in;
  out.append(in, copied, std::string::npos);
  return out;
}

std::string decodeXUserDefined(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    const auto b = static_cast<unsigned char>(c);
    text::AppendUtf8(out, b < 0x80 ? b : 0xF780 + b - 0x80);
  }
  return out;
}

struct IconvCloser {
  void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// Converts with glibc iconv. iconv stops at malformed input; the Encoding Standard's decoders
// instead emit U+FFFD and go on, so each malformed unit is replaced and skipped here.
std::expected<std::string, Error> decodeIconv(std::string_view in, const Encoding& e) {
  const std::string from(e.iconvName);
  iconv_t raw = iconv_open("UTF-8", from.c_str());
  if (raw == reinterpret_cast<iconv_t>(-1)) {
    return std::unexpected(
        Error("charset: cannot decode " + std::string(e.name) + ": " + std::strerror(errno)));
  }
  const IconvHandle cd(raw);

  std::string out(in.size() + in.size() / 2 + 16, '\0');
  std::size_t used = 0;
  // Appends `bytes` to the output, growing it as needed.
  auto put = [&](std::string_view bytes) {
    if (out.size() - used < bytes.size()) out.resize(out.size() * 2 + bytes.size());
    std::memcpy(out.data() + used, bytes.data(), bytes.size());
    used += bytes.size();
  };

  char* src = const_cast<char*>(in.data());  // iconv does not write to its input
  std::size_t srcLeft = in.size();
  bool flushing = false;
  for (;;) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    const std::size_t r = flushing ? iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft)
                                   : iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (r != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;  // then write whatever shift state the converter still holds
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ && !flushing) {
      const auto b = static_cast<unsigned char>(*src);
      const std::size_t skip = std::min<std::size_t>(static_cast<std::size_t>(e.unit), srcLeft);
      std::string c1;
      if (e.undefinedBytesAreC1 && b >= 0x80 && b <= 0x9F) text::AppendUtf8(c1, b);
      put(c1.empty() ? kReplacementChar : std::string_view(c1));
      src += skip;
      srcLeft -= skip;
    } else if (errno == EINVAL && !flushing) {
      // Input that ends inside a sequence.
      put(kReplacementChar);
      srcLeft = 0;
    } else {
      return std::unexpected(
          Error("charset: decoding " + std::string(e.name) + ": " + std::strerror(errno)));
    }
  }
  out.resize(used);
  return out;
}

}  // namespace

std::expected<std::string, Error> Decode(std::string bytes, std::string_view label) {
  // Every encoding's name is also one of its labels.
  const Encoding* e = nullptr;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    e = detail::lookupLabel("utf-8");
    bytes.erase(0, 3);
  } else if (bytes.starts_with("\xFE\xFF")) {
    e = detail::lookupLabel("utf-16be");
    bytes.erase(0, 2);
  } else if (bytes.starts_with("\xFF\xFE")) {
    e = detail::lookupLabel("utf-16le");
    bytes.erase(0, 2);
  } else {
    e = detail::lookupLabel(label);
  }
  if (e == nullptr) {
    return std::unexpected(Error("charset: unknown encoding \"" + std::string(label) + "\""));
  }
  switch (e->decoder) {
    case Decoder::kUtf8:
      return decodeUTF8(std::move(bytes));
    case Decoder::kReplacement:
      return bytes.empty() ? std::string() : std::string(kReplacementChar);
    case Decoder::kXUserDefined:
      return decodeXUserDefined(bytes);
    case Decoder::kIconv:
      break;
  }
  return decodeIconv(bytes, *e);
}

std::expected<std::string, Error> ToUTF8(std::string body, std::string_view contentType) {
  const std::string_view encoding = DetermineEncoding(body, contentType);
  return Decode(std::move(body), encoding);
}

}  // namespace platform::charset
