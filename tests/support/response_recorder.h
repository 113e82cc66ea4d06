#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/http/handler.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace platform::http::internal {
class BufferedResponse;
}

namespace test_support {

// A ResponseWriter that records the answer, with exactly the server's rules (first
// WriteHeader wins, the header map is snapshotted when the status is sent, no body for 1xx,
// 204 and 304), for testing handlers and writer wrappers without sockets.
class ResponseRecorder : public platform::http::ResponseWriter {
 public:
  explicit ResponseRecorder(bool head_request = false);
  ~ResponseRecorder() override;

  platform::http::Header& header() override;
  void WriteHeader(int code) override;
  std::expected<std::size_t, std::error_code> Write(std::string_view bytes) override;
  void Abort() override;
  bool aborted() const override;

  // The status sent, 200 when the handler sent none.
  int code() const;
  // True when a status was sent (by WriteHeader or the first Write).
  bool wrote_header() const;
  // The header map as it was sent with the status (or as it is now, when none was sent).
  const platform::http::Header& sent_header() const;
  // The body written (for HEAD: at most its first 512 bytes).
  std::string body() const;

 private:
  std::unique_ptr<platform::http::internal::BufferedResponse> inner_;
};

// A request as a server would hand it over: method, target (origin or absolute form),
// "HTTP/1.1", host "example.com" (or the target's authority), remote "192.0.2.1:1234", and
// `body`. Path and query are taken from the target; a malformed target fails the test.
platform::http::Request NewRequest(std::string_view method, std::string_view target,
                                   std::string_view body = {});

// Runs `handler` on `w` and `r` to completion on a private io_context. An exception from the
// handler propagates.
void RunHandler(const platform::http::Handler& handler, platform::http::ResponseWriter& w,
                platform::http::Request& r);

}  // namespace test_support
