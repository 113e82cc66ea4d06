#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/http/buffered_response_internal.h"
#include "platform/http/escape_internal.h"
#include "platform/http/log_internal.h"
#include "platform/http/reply.h"
#include "platform/http/sniff.h"
#include "platform/http/write_error.h"
#include "platform/text/ascii.h"
#include "platform/text/split.h"

namespace platform::http::internal {

namespace {

constexpr std::size_t kSniffLen = 512;

bool ValidFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; }

void AppendField(std::string& out, std::string_view name, std::string_view value) {
  while (!value.empty() && IsTrimmed(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsTrimmed(value.back())) value.remove_suffix(1);
  out.append(name).append(": ");
  const std::size_t start = out.size();
  out.append(value);
  // CR, LF or NUL inside a value would end the field or the head early. Few values hold one,
  // so they are looked for first.
  if (value.find('\r') != std::string_view::npos || value.find('\n') != std::string_view::npos ||
      value.find('\0') != std::string_view::npos) {
    char* const end = out.data() + out.size();
    for (char* c = out.data() + start; c != end; ++c) {
      if (*c == '\r' || *c == '\n' || *c == '\0') *c = ' ';
    }
  }
  out.append("\r\n");
}

template <typename Int>
void AppendNumber(std::string& out, Int n) {
  // A 64-bit number takes at most 20 characters, sign included, so the conversion cannot run out
  // of room and `ec` needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// Parses a non-negative decimal with an optional "+", as a declared length may be written.
bool ParseLength(std::string_view s, std::int64_t& out) {
  // from_chars does not accept a '+', so it is removed first. "+5" gives 5; "+-5" parses as -5 and
  // fails the sign test, and "5x" fails because parsing stops before the end.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out >= 0;
}

}  // namespace

bool BodyAllowedForStatus(int code) {
  return !((code >= 100 && code <= 199) || code == 204 || code == 304);
}

bool HasToken(std::string_view value, std::string_view token) {
  for (std::string_view element : text::SplitView(value, ',')) {
    if (text::EqualFoldAscii(text::TrimAsciiBlank(element), token)) return true;
  }
  return false;
}

void BufferedResponse::SendStatus(int code) {
  status_ = code;
  if (BodyAllowedForStatus(code)) {
    for (const auto& [name, value] : header_.fields()) {
      if (!text::EqualFoldAscii(name, "Content-Length")) continue;
      if (!ParseLength(value, declared_length_)) {
        declared_length_ = -1;
        LogServerError("http: invalid Content-Length of \"" + value + "\"");
        header_.Del("Content-Length");
      }
      break;
    }
  }
  // The snapshot is taken lazily: only a handler that reaches for the map again needs a copy.
  sent_is_header_ = true;
}

Header& BufferedResponse::header() {
  if (sent_is_header_) {
    sent_ = header_;
    sent_is_header_ = false;
  }
  return header_;
}

void BufferedResponse::WriteHeader(int code) {
  // The first final status counts; an informational one may still be followed by one.
  if (aborted_ || status_ >= 200) return;
  if (code < 100 || code > 999) {
    // No status line can carry it; the request cannot be answered.
    LogServerError("http: invalid WriteHeader code " + std::to_string(code));
    // From here on Write returns kAborted, and Finish does not put a status in place.
    aborted_ = true;
    return;
  }
  SendStatus(code);
}

std::expected<std::size_t, std::error_code> BufferedResponse::Write(std::string_view bytes) {
  if (aborted_) return std::unexpected(make_error_code(WriteError::kAborted));
  if (status_ == 0) SendStatus(200);
  if (!BodyAllowedForStatus(status_)) {
    return std::unexpected(make_error_code(WriteError::kBodyNotAllowed));
  }
  // A write that would pass the declared length is refused whole: with 10 declared and 8 written,
  // 3 more bytes fail and the count stays at 8, while 2 are accepted.
  if (declared_length_ >= 0 &&
      written_ + bytes.size() > static_cast<std::uint64_t>(declared_length_)) {
    return std::unexpected(make_error_code(WriteError::kContentLength));
  }
  written_ += bytes.size();
  // For HEAD, `written_` still counts everything, so the length sent is that of the full body.
  // With 500 bytes held, a write of 100 keeps 12 and reports 100.
  if (!head_request_) {
    body_.append(bytes);
  } else if (body_.size() < kSniffLen) {
    body_.append(bytes.substr(0, kSniffLen - body_.size()));
  }
  return bytes.size();
}

void BufferedResponse::Finish() {
  // An informational status cannot be the answer: sent as one, it would leave the client
  // waiting for the real answer, or taking the next pipelined answer for this one.
  if (status_ < 200 && !aborted_) SendStatus(200);
}

std::string_view BufferedResponse::body() const {
  if (head_request_ || !BodyAllowedForStatus(status_)) return {};
  return body_;
}

void AppendHttpDate(std::string& out) {
  struct Cache {
    std::time_t second = -1;
    // The fixed-width date is exactly 29 characters; no terminator is kept, so the text is
    // appended by length.
    char text[29];
  };
  // One cache per thread needs no lock. The initial -1 differs from the current time, so the first
  // call fills it.
  thread_local Cache cache;
  std::time_t now = std::time(nullptr);
  if (now != cache.second) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    // Names spelled out here: strftime would follow the locale.
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    std::memcpy(cache.text, buf, sizeof cache.text);
    cache.second = now;
  }
  out.append(cache.text, sizeof cache.text);
}

bool AppendResponseHead(std::string& out, const BufferedResponse& w, int version, bool keep_alive) {
  const int code = w.status();
  const bool body_allowed = BodyAllowedForStatus(code);
  const bool head = w.head_request();
  bool close = !keep_alive;

  out.append(version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ");
  AppendNumber(out, code);
  out.push_back(' ');
  if (std::string_view text = StatusText(code); !text.empty()) {
    out.append(text);
  } else {
    out.append("status code ");
    AppendNumber(out, code);
  }
  out.append("\r\n");

  bool has_date = false;
  bool has_type = false;
  bool has_encoding = false;
  bool has_connection = false;
  bool says_close = false;
  for (const auto& [name, value] : w.sent_header().fields()) {
    if (!ValidFieldName(name)) continue;
    // The body is framed by Content-Length alone.
    if (text::EqualFoldAscii(name, "Transfer-Encoding")) continue;
    if (!body_allowed && text::EqualFoldAscii(name, "Content-Length")) continue;
    if (text::EqualFoldAscii(name, "Content-Type")) {
      if (code == 304) continue;
      has_type = true;
    } else if (text::EqualFoldAscii(name, "Date")) {
      has_date = true;
    } else if (text::EqualFoldAscii(name, "Content-Encoding")) {
      has_encoding = has_encoding || !text::TrimAsciiBlank(value).empty();
    } else if (text::EqualFoldAscii(name, "Connection")) {
      has_connection = true;
      says_close = says_close || HasToken(value, "close");
    }
    AppendField(out, name, value);
  }
  if (says_close) close = true;

  if (!has_date) {
    out.append("Date: ");
    AppendHttpDate(out);
    out.append("\r\n");
  }
  if (body_allowed) {
    if (w.declared_length() < 0) {
      // HEAD without a body leaves the length unsaid rather than claim 0.
      if (!head || w.written() > 0) {
        out.append("Content-Length: ");
        AppendNumber(out, w.written());
        out.append("\r\n");
      }
    } else if (!head && w.written() < static_cast<std::uint64_t>(w.declared_length())) {
      close = true;  // the client waits for bytes that never come; closing ends its wait
    }
    if (!has_type && !has_encoding && w.written() > 0) {
      out.append("Content-Type: ");
      out.append(DetectContentType(w.sniff_bytes()));
      out.append("\r\n");
    }
  }
  if (close) {
    if (!says_close) out.append("Connection: close\r\n");
  } else if (version < 11 && !has_connection) {
    out.append("Connection: keep-alive\r\n");
  }
  out.append("\r\n");
  return !close;
}

}  // namespace platform::http::internal
