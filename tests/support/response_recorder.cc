/*
 * Lets handlers run without a network. ResponseRecorder forwards the writer interface to a
 * BufferedResponse and reads the outcome back from it, with a status of 0 meaning that none was
 * sent. A test typically builds a request with NewRequest, passes it with a recorder to
 * RunHandler, and inspects the recorder afterwards.
 */
#include "support/response_recorder.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>

#include "platform/http/buffered_response_internal.h"
#include "platform/http/request_target_internal.h"

namespace test_support {

using platform::http::internal::BufferedResponse;

ResponseRecorder::ResponseRecorder(bool head_request)
    : inner_(std::make_unique<BufferedResponse>(head_request)) {}

// Defined here because the header only declares BufferedResponse, and unique_ptr needs the
// complete type to delete it.
ResponseRecorder::~ResponseRecorder() = default;

platform::http::Header& ResponseRecorder::header() { return inner_->header(); }
void ResponseRecorder::WriteHeader(int code) { inner_->WriteHeader(code); }
std::expected<std::size_t, std::error_code> ResponseRecorder::Write(std::string_view bytes) {
  return inner_->Write(bytes);
}
void ResponseRecorder::Abort() { inner_->Abort(); }
bool ResponseRecorder::aborted() const { return inner_->aborted(); }

int ResponseRecorder::code() const { return inner_->status() == 0 ? 200 : inner_->status(); }
bool ResponseRecorder::wrote_header() const { return inner_->status() != 0; }
const platform::http::Header& ResponseRecorder::sent_header() const {
  return wrote_header() ? inner_->sent_header() : inner_->header();
}
std::string ResponseRecorder::body() const { return std::string(inner_->sniff_bytes()); }

platform::http::Request NewRequest(std::string_view method, std::string_view target,
                                   std::string_view body) {
  platform::http::Request r;
  r.method = method;
  r.target = target;
  r.version = 11;
  r.body = body;
  r.remoteAddr = "192.0.2.1:1234";
  std::string authority;
  // Works on the target stored in `r` above, so that must be set first. A malformed target records
  // a failure but does not stop the function, which still returns a request.
  if (!platform::http::internal::ParseRequestTarget(r, authority)) {
    ADD_FAILURE() << "malformed request target: " << target;
  }
  r.host = authority.empty() ? "example.com" : authority;
  r.header.Set("Host", r.host);
  return r;
}

void RunHandler(const platform::http::Handler& handler, platform::http::ResponseWriter& w,
                platform::http::Request& r) {
  boost::asio::io_context io;
  std::exception_ptr failure;
  // The exception is kept and rethrown after the loop has ended. `w`, `r` and `failure` are used
  // by reference, which holds because run() returns only when no work is left.
  boost::asio::co_spawn(io, handler(w, r), [&](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace test_support
