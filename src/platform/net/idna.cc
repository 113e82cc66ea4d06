/*
 * Converts host names to their ASCII form, one label at a time, on top of a Punycode encoder and
 * decoder as in RFC 3492. ToASCII copies ASCII labels as they are, encodes the others and decodes
 * "xn--" labels only to check them. Encoder and decoder walk the same states of code point,
 * position and bias, and share adapt and threshold. A change to either helper or to the constants
 * therefore alters both directions and breaks agreement with other implementations.
 */
#include "platform/net/idna.h"

#include <algorithm>
#include <cstdint>

#include "platform/text/utf8.h"

namespace platform::net {

namespace {

constexpr std::int32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::int32_t kInitialBias = 72, kInitialN = 128;
constexpr std::int32_t kMaxRune = 0x10FFFF;

Error invalidLabel(std::string_view label) {
  return Error("idna: invalid label \"" + std::string(label) + "\"");
}

// Picks the bias for the next number from the size of the last one, so that numbers of similar
// size take few digits. The first delta is damped harder as it is usually far larger. For a first
// delta of 700 and one point: 700/700 is 1, plus 1/1 is 2, and 36*2/(2+38) gives 1.
std::int32_t adapt(std::int32_t delta, std::int32_t numPoints, bool firstTime) {
  delta = firstTime ? delta / kDamp : delta / 2;
  delta += delta / numPoints;
  std::int32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// a + b*c, or false on overflow of 32 signed bits.
bool madd(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t& out) {
  // The product is formed in 64 bits, where it cannot overflow. `a` must not be negative, or the
  // subtraction below would itself overflow.
  std::int64_t p = static_cast<std::int64_t>(b) * c;
  if (p > INT32_MAX - a) return false;
  out = static_cast<std::int32_t>(a + p);
  return true;
}

// Digits 0 to 25 are "a" to "z" and 26 to 35 are "0" to "9".
char encodeDigit(std::int32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// The threshold at position `k`, kept within 1 to 26. A digit below it ends the number, so no
// separators are needed. With bias 72, positions 36 and 72 give 1 and position 108 gives 26.
std::int32_t threshold(std::int32_t k, std::int32_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

// Decodes UTF-8, reading each invalid byte as one U+FFFD.
std::u32string decodeUTF8(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    const text::Utf8Char c = text::DecodeUtf8(s);
    out.push_back(c.code);
    s.remove_prefix(c.valid() ? c.length : 1);
  }
  return out;
}

}  // namespace

std::expected<std::string, Error> PunycodeEncode(std::u32string_view s) {
  std::string out;
  std::int32_t delta = 0, n = kInitialN, bias = kInitialBias;
  std::int32_t b = 0, remaining = 0;
  for (char32_t r : s) {
    if (r < 0x80) {
      ++b;
      out.push_back(static_cast<char>(r));
    } else {
      ++remaining;
    }
  }
  std::int32_t h = b;
  // The delimiter is written only after at least one ASCII character; the decoder relies on this.
  if (b > 0) out.push_back('-');
  auto fail = [&s] {
    std::string label;
    for (char32_t r : s) text::AppendUtf8(label, r);
    return std::unexpected(invalidLabel(label));
  };
  while (remaining != 0) {
    // Find the smallest code point not yet handled; each pass of the outer loop inserts all its
    // occurrences.
    std::int32_t m = INT32_MAX;
    for (char32_t r : s) {
      auto v = static_cast<std::int32_t>(r);
      if (m > v && v >= n) m = v;
    }
    // Each code point skipped between `n` and `m` stands for h + 1 possible insertion positions.
    // For "bücher", 124 skipped code points times 6 positions give 744.
    if (!madd(delta, m - n, h + 1, delta)) return fail();
    n = m;
    for (char32_t r : s) {
      auto v = static_cast<std::int32_t>(r);
      if (v < n) {
        if (++delta < 0) return fail();
        continue;
      }
      if (v > n) continue;
      // Write delta as a variable-length number, lowest digit first. In "bücher" the "b" before
      // the "ü" raises 744 to 745, which becomes "kva", so the result is "bcher-kva".
      std::int32_t q = delta;
      for (std::int32_t k = kBase;; k += kBase) {
        std::int32_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(encodeDigit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(encodeDigit(q));
      bias = adapt(delta, h + 1, h == b);
      delta = 0;
      ++h;
      --remaining;
    }
    // Step past the end of the string, to the first position of the next code point.
    ++delta;
    ++n;
  }
  return out;
}

std::expected<std::u32string, Error> PunycodeDecode(std::string_view encoded) {
  if (encoded.empty()) return std::u32string();
  auto fail = [encoded] { return std::unexpected(invalidLabel(encoded)); };
  // The last dash is the delimiter, since ASCII text before it may hold dashes but the digits
  // after it cannot.
  std::size_t dash = encoded.rfind('-');
  std::size_t pos = dash == std::string_view::npos ? 0 : dash + 1;
  // A delimiter with nothing before it is one the encoder never writes.
  if (pos == 1) return fail();
  std::u32string out;
  if (pos == encoded.size()) {
    for (char c : encoded.substr(0, encoded.size() - 1))
      out.push_back(static_cast<unsigned char>(c));
    return out;
  }
  if (pos != 0) {
    for (char c : encoded.substr(0, pos - 1)) {
      if (static_cast<unsigned char>(c) >= 0x80) return fail();
      out.push_back(static_cast<unsigned char>(c));
    }
  }
  std::int32_t i = 0, n = kInitialN, bias = kInitialBias;
  while (pos < encoded.size()) {
    std::int32_t oldI = i, w = 1;
    for (std::int32_t k = kBase;; k += kBase) {
      if (pos == encoded.size()) return fail();
      char x = encoded[pos++];
      std::int32_t digit;
      if (x >= '0' && x <= '9') {
        digit = x - '0' + 26;
      } else if (x >= 'A' && x <= 'Z') {
        digit = x - 'A';
      } else if (x >= 'a' && x <= 'z') {
        digit = x - 'a';
      } else {
        return fail();
      }
      // `w` is the weight of the current digit, and running out of 32 bits in either value makes
      // the label invalid.
      if (!madd(i, digit, w, i)) return fail();
      std::int32_t t = threshold(k, bias);
      if (digit < t) break;
      if (!madd(0, w, kBase - t, w)) return fail();
    }
    // Bounds the work, as each insertion shifts the rest of the string, and keeps the size within
    // 32 bits.
    if (out.size() >= 1024) return fail();
    auto x = static_cast<std::int32_t>(out.size() + 1);
    bias = adapt(i - oldI, x, oldI == 0);
    // `i` carries both code point and position. For "bcher-kva" it is 745 with x = 6: 745/6 adds
    // 124 to 128, giving 252 ("ü"), and 745%6 places it at index 1.
    n += i / x;
    i %= x;
    if (n < 0 || n > kMaxRune) return fail();
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    // The next insertion comes after the character just placed.
    ++i;
  }
  return out;
}

std::expected<std::string, Error> ToASCII(std::string_view host) {
  std::string out;
  out.reserve(host.size());
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = host.find('.', start);
    std::string_view label =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.starts_with("xn--")) {
      // The decoded text is dropped; the label is kept as written once it proves decodable.
      auto decoded = PunycodeDecode(label.substr(4));
      if (!decoded) return std::unexpected(invalidLabel(label));
      out += label;
    } else if (std::all_of(label.begin(), label.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      // Empty labels also pass here, so a trailing dot is kept.
      out += label;
    } else {
      auto encoded = PunycodeEncode(decodeUTF8(label));
      if (!encoded) return std::unexpected(invalidLabel(label));
      out += "xn--" + *encoded;
    }
    if (dot == std::string_view::npos) break;
    out += '.';
    start = dot + 1;
  }
  return out;
}

}  // namespace platform::net
