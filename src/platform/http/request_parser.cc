#include <algorithm>
#include <boost/beast/http/error.hpp>

#include "platform/http/request_parser_internal.h"
#include "platform/http/request_target_internal.h"
#include "platform/text/ascii.h"

namespace platform::http::internal {

namespace {

namespace http = boost::beast::http;

// Characters a Host value may hold: those of a host name, an IP literal and a port.
bool ValidHostHeader(std::string_view host) {
  constexpr std::string_view kAllowed = "!$%&'()*+,-.:;=[]_~";
  for (char c : host) {
    if (text::IsAsciiAlnum(c)) continue;
    if (c == 0 || kAllowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Bytes reserved up front for a body of declared length; more comes as it arrives, so a
// client cannot make the server reserve memory by merely announcing a large body.
constexpr std::uint64_t kBodyReserve = 64 << 10;

}  // namespace

RequestParser::RequestParser(Request& request) : request_(request) {
  header_limit(kHeaderLimit);
  body_limit(kBodyLimit);
}

std::string_view RequestParser::expect() const {
  if (!has_expect_) return {};
  return request_.header.fields()[expect_index_].second;
}

void RequestParser::on_request_impl(verb, string_view method_str, string_view target, int version,
                                    error_code& ec) {
  request_.method.assign(method_str.data(), method_str.size());
  request_.target.assign(target.data(), target.size());
  request_.version = version;
  if (!ParseRequestTarget(request_, authority_)) ec = http::error::bad_target;
}

void RequestParser::on_field_impl(field name, string_view name_string, string_view value,
                                  error_code&) {
  request_.header.Append(name_string, value);
  const std::size_t index = request_.header.fields().size() - 1;
  switch (name) {
    case field::host:
      ++host_count_;
      host_index_ = index;
      break;
    case field::expect:
      if (!has_expect_) expect_index_ = index;
      has_expect_ = true;
      break;
    case field::transfer_encoding:
      has_transfer_encoding_ = true;
      break;
    default:
      break;
  }
}

void RequestParser::on_header_impl(error_code& ec) {
  // A coding we cannot undo leaves the body's end unknown; a peer that framed the body
  // differently would see the rest as a second request.
  if (has_transfer_encoding_ && (!chunked() || request_.version < 11)) {
    reason_ = "unsupported transfer encoding";
    ec = http::error::bad_transfer_encoding;
    return;
  }
  if (host_count_ > 1) {
    reason_ = "too many Host headers";
    ec = http::error::bad_value;
    return;
  }
  std::string_view host;
  if (host_count_ == 1) {
    host = request_.header.fields()[host_index_].second;
    if (!ValidHostHeader(host)) {
      reason_ = "malformed Host header";
      ec = http::error::bad_value;
      return;
    }
  } else if (request_.version >= 11 && request_.method != "CONNECT") {
    reason_ = "missing required Host header";
    ec = http::error::bad_value;
    return;
  }
  if (!authority_.empty()) {
    request_.host = std::move(authority_);
  } else {
    request_.host.assign(host);
  }
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                                      error_code&) {
  if (content_length) request_.body.reserve(std::min(*content_length, kBodyReserve));
}

std::size_t RequestParser::on_body_impl(string_view body, error_code&) {
  request_.body.append(body.data(), body.size());
  return body.size();
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
  request_.body.append(body.data(), body.size());
  return body.size();
}

}  // namespace platform::http::internal
