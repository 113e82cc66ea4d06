#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/http/request.h"

namespace platform::http::internal {

// Largest request head (request line and fields) and body the server reads.
inline constexpr std::uint32_t kHeaderLimit = 1 << 20;
inline constexpr std::uint64_t kBodyLimit = 10 << 20;

// Parses one request straight into a `Request`. Refuses, with a parse error, what a server
// must not guess about: a transfer coding that does not end in "chunked" (or any on
// HTTP/1.0), both "Transfer-Encoding" and "Content-Length", a missing (HTTP/1.1), repeated or
// malformed "Host", and a malformed target. One parser reads one request.
class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  explicit RequestParser(Request& request);

  // Why the request was refused, for the answer; "" when the status text says enough.
  std::string_view reason() const { return reason_; }
  // The "Expect" field, or "" when absent. Valid once the head is parsed.
  std::string_view expect() const;

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;
  using field = boost::beast::http::field;
  using verb = boost::beast::http::verb;

  void on_request_impl(verb method, string_view method_str, string_view target, int version,
                       error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(field name, string_view name_string, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                         error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
  void on_finish_impl(error_code&) override {}

  Request& request_;
  std::string authority_;
  std::string_view reason_;
  int host_count_ = 0;
  std::size_t host_index_ = 0;
  std::size_t expect_index_ = 0;
  bool has_expect_ = false;
  bool has_transfer_encoding_ = false;
};

}  // namespace platform::http::internal
