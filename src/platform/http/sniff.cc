/*
 * Picks a MIME type by testing the leading bytes of a body against signatures in a fixed order;
 * the first match wins. HTML and XML openings are looked for after leading white space, the other
 * signatures in the untrimmed data. Plain prefixes use `starts_with`, signatures with bytes that
 * may vary go through `MatchMasked`, HTML tags through `MatchHtml` and MP4 brands through
 * `MatchMp4`. When nothing matches, `IsBinary` decides between plain text and a generic byte
 * stream.
 */
#include "platform/http/sniff.h"

#include <cstdint>

#include "platform/text/ascii.h"

namespace platform::http {

namespace {

// Bytes past this limit have no influence: a 600-byte text with a zero byte at offset 550 is still
// reported as text.
constexpr std::size_t kSniffLen = 512;

// Ends a tag name, so that "<B" matches "<b>" but not "<body>"; this keeps the order of
// `kHtmlPatterns` from mattering.
bool IsTagTerminator(unsigned char b) { return b == ' ' || b == '>'; }

// Bytes that never appear in text.
bool IsBinary(unsigned char b) {
  // Tab, line feed, form feed, carriage return and escape (0x1B) fall in the gaps and count as
  // text, as do all bytes from 0x20 up, so UTF-8 sequences pass.
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

// Matches an HTML opening pattern, ASCII letters without regard to case, followed by a space
// or ">".
bool MatchHtml(std::string_view data, std::string_view pattern) {
  // The extra byte is the terminator read at the end; data that stops right after the tag name
  // does not match.
  if (data.size() < pattern.size() + 1) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    auto p = static_cast<unsigned char>(pattern[i]);
    auto d = static_cast<unsigned char>(data[i]);
    // Clearing bit 0x20 turns 'h' (0x68) into 'H' (0x48). It is done only where the pattern has a
    // letter, so "<", "!" and the space must match exactly. Patterns must therefore be written in
    // upper case.
    if (p >= 'A' && p <= 'Z') d &= 0xDF;
    if (p != d) return false;
  }
  return IsTagTerminator(static_cast<unsigned char>(data[pattern.size()]));
}

// Matches `pattern` against the leading bytes of `data` under `mask` (same length).
bool MatchMasked(std::string_view data, std::string_view mask, std::string_view pattern) {
  if (data.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The mask applies to the data only, so a pattern byte under a zero mask must itself be zero
    // or nothing would ever match.
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i])) !=
        static_cast<unsigned char>(pattern[i])) {
      return false;
    }
  }
  return true;
}

// Looks for a brand starting with "mp4" in the leading "ftyp" box: a four-byte size, the type, the
// major brand at 8, its version at 12, then compatible brands from 16 on.
bool MatchMp4(std::string_view data) {
  if (data.size() < 12) return false;
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]));
  };
  // The size is big-endian: 00 00 00 18 gives 24, so the brands at 8, 16 and 20 are examined.
  std::uint32_t box_size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  // The whole box must lie within the sniffed bytes, which also keeps the `substr` calls below in
  // range. A size of 8 or less passes here but leaves the loop without a turn, giving false.
  if (data.size() < box_size || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (std::size_t st = 8; st < box_size; st += 4) {
    if (st == 12) continue;  // the version of the major brand
    if (data.substr(st, 3) == "mp4") return true;
  }
  return false;
}

using namespace std::string_view_literals;

// A signature compared byte for byte. The tables use "sv" literals because these keep their length
// across embedded zero bytes, where a plain literal would end at the first one.
struct Exact {
  std::string_view sig;
  std::string_view type;
};

struct Masked {
  std::string_view mask;
  std::string_view pattern;
  std::string_view type;
};

constexpr std::string_view kHtmlPatterns[] = {"<!DOCTYPE HTML",
                                              "<HTML",
                                              "<HEAD",
                                              "<SCRIPT",
                                              "<IFRAME",
                                              "<H1",
                                              "<DIV",
                                              "<FONT",
                                              "<TABLE",
                                              "<A",
                                              "<STYLE",
                                              "<TITLE",
                                              "<B",
                                              "<BODY",
                                              "<BR",
                                              "<P",
                                              "<!--"};

}  // namespace

std::string DetectContentType(std::string_view data) {
  if (data.size() > kSniffLen) data = data.substr(0, kSniffLen);
  std::size_t first_non_ws = 0;
  // Data that is empty or all white space leaves `trimmed` empty, matches no signature and ends as
  // plain text.
  while (first_non_ws < data.size() && text::IsAsciiSpace(data[first_non_ws])) {
    ++first_non_ws;
  }
  std::string_view trimmed = data.substr(first_non_ws);

  for (std::string_view pattern : kHtmlPatterns) {
    if (MatchHtml(trimmed, pattern)) return "text/html; charset=utf-8";
  }
  // Unlike the HTML tags, this is case-sensitive and needs no terminator.
  if (trimmed.starts_with("<?xml"sv)) return "text/xml; charset=utf-8";

  static constexpr Exact kDocuments[] = {
      {"%PDF-"sv, "application/pdf"sv},
      {"%!PS-Adobe-"sv, "application/postscript"sv},
  };
  for (const auto& e : kDocuments) {
    if (data.starts_with(e.sig)) return std::string(e.type);
  }

  // Byte-order marks; the UTF-16 ones are looked for in a four-byte window.
  static constexpr Masked kBoms[] = {
      {"\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv},
      {"\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le"sv},
  };
  // This has to come before the final scan: ASCII letters in UTF-16 carry zero bytes, which
  // `IsBinary` would take for binary data.
  for (const auto& m : kBoms) {
    if (MatchMasked(data, m.mask, m.pattern)) return std::string(m.type);
  }
  if (data.starts_with("\xEF\xBB\xBF"sv)) return "text/plain; charset=utf-8";

  static constexpr Exact kImages[] = {
      {"\x00\x00\x01\x00"sv, "image/x-icon"sv},
      {"\x00\x00\x02\x00"sv, "image/x-icon"sv},
      {"BM"sv, "image/bmp"sv},
      {"GIF87a"sv, "image/gif"sv},
      {"GIF89a"sv, "image/gif"sv},
  };
  for (const auto& e : kImages) {
    if (data.starts_with(e.sig)) return std::string(e.type);
  }
  // The four masked-out bytes hold the RIFF chunk size, which differs from file to file. AVI and
  // WAVE below share the "RIFF" start and are told apart by the bytes from offset 8.
  if (MatchMasked(data, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
                  "RIFF\x00\x00\x00\x00WEBPVP"sv)) {
    return "image/webp";
  }
  if (data.starts_with("\x89PNG\x0D\x0A\x1A\x0A"sv)) return "image/png";
  if (data.starts_with("\xFF\xD8\xFF"sv)) return "image/jpeg";

  // Audio and video, in the order the matching rules prescribe.
  static constexpr Masked kMedia[] = {
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
       "FORM\x00\x00\x00\x00"
       "AIFF"sv,
       "audio/aiff"sv},
      {"\xFF\xFF\xFF"sv, "ID3"sv, "audio/mpeg"sv},
      {"\xFF\xFF\xFF\xFF\xFF"sv, "OggS\x00"sv, "application/ogg"sv},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "MThd\x00\x00\x00\x06"sv, "audio/midi"sv},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
       "RIFF\x00\x00\x00\x00"
       "AVI "sv,
       "video/avi"sv},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
       "RIFF\x00\x00\x00\x00"
       "WAVE"sv,
       "audio/wave"sv},
  };
  for (const auto& m : kMedia) {
    if (MatchMasked(data, m.mask, m.pattern)) return std::string(m.type);
  }
  if (MatchMp4(data)) return "video/mp4";
  if (data.starts_with("\x1A\x45\xDF\xA3"sv)) return "video/webm";

  // Embedded OpenType: 34 bytes of anything, then "LP".
  if (data.size() >= 36 && data.substr(34, 2) == "LP"sv) return "application/vnd.ms-fontobject";

  static constexpr Exact kOthers[] = {
      {"\x00\x01\x00\x00"sv, "font/ttf"sv},
      {"OTTO"sv, "font/otf"sv},
      {"ttcf"sv, "font/collection"sv},
      {"wOFF"sv, "font/woff"sv},
      {"wOF2"sv, "font/woff2"sv},
      {"\x1F\x8B\x08"sv, "application/x-gzip"sv},
      {"PK\x03\x04"sv, "application/zip"sv},
      {"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"sv},
      {"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"sv},
      {"\x00\x61\x73\x6D"sv, "application/wasm"sv},
  };
  for (const auto& e : kOthers) {
    if (data.starts_with(e.sig)) return std::string(e.type);
  }

  // One binary byte anywhere in the window is enough, so formats with such bytes must be
  // recognized above.
  for (char c : trimmed) {
    if (IsBinary(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace platform::http
