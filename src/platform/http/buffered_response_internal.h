#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/response_writer.h"

namespace platform::http::internal {

// Whether a response with status `code` may carry a body (not 1xx, 204 or 304).
bool BodyAllowedForStatus(int code);

// The writer the server hands to a handler: it keeps the status, a snapshot of the header map
// taken when the status is sent, and the body, for the connection to send once the handler
// returns. A HEAD request's body is counted but only its first 512 bytes are kept, for sniffing.
class BufferedResponse final : public ResponseWriter {
 public:
  explicit BufferedResponse(bool head_request) : head_request_(head_request) {}

  Header& header() override;
  void WriteHeader(int code) override;
  std::expected<std::size_t, std::error_code> Write(std::string_view bytes) override;
  void Abort() override { aborted_ = true; }
  bool aborted() const override { return aborted_; }

  // Sends status 200 when the handler sent no final status (none, or only a 1xx one).
  void Finish();

  int status() const { return status_; }
  bool head_request() const { return head_request_; }
  // The header map as it was when the status was sent.
  const Header& sent_header() const { return sent_is_header_ ? header_ : sent_; }
  // The bytes to send after the head: none for HEAD or a status without a body.
  std::string_view body() const;
  // The leading body bytes, for sniffing a content type.
  std::string_view sniff_bytes() const { return body_; }
  // Body bytes accepted so far.
  std::uint64_t written() const { return written_; }
  // The "Content-Length" the handler set, or -1.
  std::int64_t declared_length() const { return declared_length_; }

 private:
  void SendStatus(int code);

  Header header_;
  // The map as sent, unless `sent_is_header_`: then the map is unchanged since it was sent.
  Header sent_;
  bool sent_is_header_ = false;
  std::string body_;
  std::uint64_t written_ = 0;
  std::int64_t declared_length_ = -1;
  int status_ = 0;
  bool head_request_;
  bool aborted_ = false;
};

// Appends the status line and header fields of `w`'s answer and the blank line after them.
// Adds "Date", "Content-Length", a sniffed "Content-Type" and "Connection" where the handler
// set none; drops fields with invalid names and replaces CR, LF and NUL in values.
// `version` is the request's (10 or 11); `keep_alive` whether the request lets the connection
// stay open. Returns whether the connection stays open after this answer.
bool AppendResponseHead(std::string& out, const BufferedResponse& w, int version, bool keep_alive);

// Appends the current time as an HTTP date ("Mon, 02 Jan 2006 15:04:05 GMT"). The text is
// made at most once per second per thread.
void AppendHttpDate(std::string& out);

// True when the comma-separated list `value` holds `token`, ignoring ASCII case.
bool HasToken(std::string_view value, std::string_view token);

}  // namespace platform::http::internal
