#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/http/response_writer.h"

namespace test_support {

// Keeps what a handler answers, with none of the server's rules (every WriteHeader call is
// counted, the first status wins); writes can be made to fail. For middleware and handler tests
// that look at the calls themselves; ResponseRecorder gives the answer as a server would send it.
// Not thread-safe.
class FakeWriter : public platform::http::ResponseWriter {
 public:
  platform::http::Header& header() override { return header_; }
  void WriteHeader(int code) override {
    ++writeHeaderCalls;
    if (status == 0) status = code;
  }
  std::expected<std::size_t, std::error_code> Write(std::string_view bytes) override {
    if (failWrites) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
    if (status == 0) status = 200;
    body.append(bytes);
    return bytes.size();
  }
  void Abort() override { aborted_ = true; }
  bool aborted() const override { return aborted_; }

  platform::http::Header header_;
  int status = 0;
  int writeHeaderCalls = 0;
  std::string body;
  bool failWrites = false;
  bool aborted_ = false;
};

}  // namespace test_support
