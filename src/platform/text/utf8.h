#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// How the bytes at the front of a text read as UTF-8.
enum class Utf8Status {
  kValid,      // a well-formed sequence
  kInvalid,    // bytes that begin no well-formed sequence: stray continuation bytes, overlong
               // forms, surrogates, values past U+10FFFF, a lead byte followed by a misfit
  kTruncated,  // the beginning of a well-formed sequence cut off by the end of the text
};

// One character read from the front of UTF-8 text.
struct Utf8Char {
  // The code point; U+FFFD unless the status is kValid.
  char32_t code = kReplacementChar;
  // Bytes read: the whole sequence when valid; otherwise the maximal ill-formed subpart (the
  // lead byte and the bytes after it that could still continue it), at least 1. Callers that
  // replace each invalid byte on its own step over 1 byte instead. 0 only for empty text.
  std::size_t length = 0;
  Utf8Status status = Utf8Status::kTruncated;

  bool valid() const { return status == Utf8Status::kValid; }
};

// Reads the character at the front of `text`. Empty text reads as kTruncated with length 0.
Utf8Char DecodeUtf8(std::string_view text);

// Appends `code` as UTF-8; a value that is no Unicode scalar value (a surrogate, or past
// U+10FFFF) appends U+FFFD.
void AppendUtf8(std::string& out, char32_t code);

// True when all of `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace platform::text
