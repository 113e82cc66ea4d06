#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::strconv {

// Parses a decimal integer: an optional "+" or "-", then one or more digits, nothing else.
// Fails with "invalid syntax" or "value out of range" (signed 64 bits) in the message.
std::expected<std::int64_t, Error> ParseInt(std::string_view text);

// Parses a duration: an optional sign, then one or more decimal numbers, each with an optional
// fraction and a unit ("ns", "us", "µs", "μs", "ms", "s", "m", "h"), e.g. "1h30m", "-1.5s";
// "0" alone is zero. Values beyond about 292 years of nanoseconds fail.
std::expected<std::chrono::nanoseconds, Error> ParseDuration(std::string_view text);

// Quotes `text` with double quotes, escaping quotes, backslashes, control characters (C0, DEL,
// C1 such as U+0085), the separators U+2028 and U+2029, and each byte of invalid UTF-8
// (overlong forms, surrogates and truncated sequences included), so that the result is one
// printable line. Other valid UTF-8 is kept.
std::string Quote(std::string_view text);

// The same escapes as Quote, except that double quotes and backslashes stay as they are and no
// quotes are added: for text that goes into a one-line record as it is.
std::string EscapeUnprintable(std::string_view text);

}  // namespace platform::strconv
