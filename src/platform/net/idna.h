#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::net {

// ToASCII in its plain Punycode form: every dot-separated label holding non-ASCII characters
// becomes "xn--" and its RFC 3492 encoding; no case mapping, no normalisation, no other
// validation. A label that already begins with "xn--" must decode as Punycode, else the error
// `idna: invalid label "<label>"`. Invalid UTF-8 is read as U+FFFD.
std::expected<std::string, Error> ToASCII(std::string_view host);

// RFC 3492 encoding and decoding of one label (without the "xn--" prefix); nullopt-like
// errors read `idna: invalid label "<label>"`.
std::expected<std::string, Error> PunycodeEncode(std::u32string_view label);
std::expected<std::u32string, Error> PunycodeDecode(std::string_view encoded);

}  // namespace platform::net
