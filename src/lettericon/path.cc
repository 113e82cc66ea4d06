#include "lettericon/path.h"

#include <locale.h>
#include <wctype.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/percent.h"
#include "platform/text/space.h"
#include "platform/text/split.h"
#include "platform/text/utf8.h"
#include "platform/url/public_suffix.h"
#include "platform/url/url.h"

namespace lettericon {
namespace {

using platform::text::AppendUtf8;
using platform::text::DecodeUtf8;

constexpr std::string_view kPathPrefix = "/lettericons/";
constexpr int kDefaultSize = 144;
constexpr int kMaxSize = 256;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Unicode upper case through the C library's UTF-8 tables. The locale is made once and only
// read afterwards; without it, only ASCII letters change.
char32_t ToUpper(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
  struct LocaleFree {
    void operator()(locale_t l) const { freelocale(l); }
  };
  static const std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree> utf8(
      newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{}));
  if (!utf8) return c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8.get()));
}

std::string ToUpper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto ch = DecodeUtf8(text);
    AppendUtf8(out, ToUpper(ch.code));
    text.remove_prefix(ch.valid() ? ch.length : 1);
  }
  return out;
}

// The path of a request target: "/" in front when missing, the query dropped, escapes decoded.
// Text that is no valid target path stays as it is, with the "/" added.
std::string percentDecode(std::string_view path) {
  std::string text;
  if (path.empty() || path.front() != '/') text.push_back('/');
  text.append(path);

  std::string_view target = text;
  for (unsigned char c : target) {
    if (IsControl(c)) return text;
  }
  target = target.substr(0, target.find('?'));
  std::optional<std::string> decoded =
      platform::text::PercentDecode(target, platform::text::PlusMeans::kPlus);
  return decoded ? std::move(*decoded) : text;
}

// A decimal size with an optional "+": anything else reads as 0, and a value beyond the
// 64-bit range as the largest 64-bit value.
std::int64_t ParseSize(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  for (char c : piece) {
    if (!platform::text::IsAsciiDigit(c)) return 0;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::max();
  return value;
}

// The host of an absolute URL as the service reads URLs, port included (escapes decoded), or
// nullopt when the text is no URL. A URL without an authority has the empty host.
std::optional<std::string> HostOf(std::string_view url) {
  auto u = platform::url::Url::Parse(url);
  if (!u) return std::nullopt;
  return u->HostAndPort();
}

// `host` (port included) without the one dot that may end its name: the fully qualified form
// of a name is the same site, and the suffix list would read the empty label after the dot.
std::string WithoutTrailingDot(std::string host) {
  if (host.starts_with('[')) return host;
  const auto port = host.rfind(':');
  const std::size_t end = port == std::string::npos ? host.size() : port;
  if (end > 0 && host[end - 1] == '.') host.erase(end - 1, 1);
  return host;
}

}  // namespace

std::string IconPath(std::string_view letter, std::string_view size, std::optional<Color> color,
                     std::string_view format) {
  std::string path(kPathPrefix);
  path += letter.empty() ? std::string(" ") : ToUpper(letter);
  if (format == "png") {
    path += '-';
    path += size;
  }
  if (color) {
    path += '-';
    path += ColorToHex(*color).substr(1);
  }
  path += '.';
  path += format;
  return path;
}

IconPathParts ParseIconPath(std::string_view path) {
  const std::string decoded = percentDecode(path);
  std::string_view name = decoded;
  name.remove_prefix(name.rfind('/') + 1);

  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view extension = name.substr(dot);
  if (extension != ".png" && extension != ".svg") return {};
  name = name.substr(0, dot);

  const platform::text::SplitView split(name, '-');
  const std::vector<std::string_view> pieces(split.begin(), split.end());
  for (std::string_view piece : pieces) {
    if (piece.empty()) return {};
  }

  IconPathParts parts;
  parts.format = std::string(extension.substr(1));
  AppendUtf8(parts.letter, DecodeUtf8(pieces[0]).code);
  std::size_t next = 1;

  std::int64_t size = 0;
  if (parts.format == "png" && next < pieces.size()) size = ParseSize(pieces[next++]);
  parts.size = size <= 0 ? kDefaultSize : size > kMaxSize ? kMaxSize : static_cast<int>(size);

  if (next < pieces.size()) {
    if (auto c = ColorFromHex(pieces[next++])) parts.color = *c;
  }
  if (!parts.color) parts.color = kDefaultBackgroundColor;
  if (next < pieces.size()) return {};
  return parts;
}

std::string MainLetterFromURL(std::string_view siteURL) {
  std::string url(platform::text::TrimUnicodeSpace(siteURL));
  if (!url.starts_with("http:") && !url.starts_with("https:")) url.insert(0, "http://");
  const auto host = HostOf(url);
  if (!host) return "";
  return MainLetterOfHost(*host);
}

std::string MainLetterOfHost(std::string_view host) {
  const std::string name = WithoutTrailingDot(std::string(host));
  const std::string_view suffix = platform::url::PublicSuffix(name);
  std::string_view rest = name;
  if (!suffix.empty() && rest.ends_with(suffix)) rest.remove_suffix(suffix.size());
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  const auto dot = rest.rfind('.');
  const std::string_view label = dot == std::string_view::npos ? rest : rest.substr(dot + 1);

  std::string letter;
  if (!label.empty()) {
    AppendUtf8(letter, DecodeUtf8(label).code);
  } else if (!suffix.empty()) {
    AppendUtf8(letter, static_cast<unsigned char>(suffix.front()));
  }
  return letter;
}

}  // namespace lettericon
