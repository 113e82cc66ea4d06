#pragma once

#include <cstdint>

#include "platform/http/handler.h"
#include "platform/http/response_writer.h"
#include "platform/log/line_logger.h"

namespace pelorid {

// Wraps the response of one request and notes what the request log reports about it.
class loggingWriter : public platform::http::ResponseWriterWrapper {
 public:
  explicit loggingWriter(platform::http::ResponseWriter& w) : ResponseWriterWrapper(w) {}

  // Stores `code` in `status`, each call overwriting the last, and forwards it.
  void WriteHeader(int code) override;
  // Sets `status` to 200 if it is still 0, forwards `bytes`, and adds the count written to
  // `length` only when the wrapped write succeeds. Returns the wrapped write's result.
  std::expected<std::size_t, std::error_code> Write(std::string_view bytes) override;

  // 0 until a status is sent or the body is first written.
  int status = 0;
  // Body bytes written successfully.
  std::int64_t length = 0;
};

// The request logger: serves each request with `next` and then writes one line to `log`:
// method, target as received, status, "User-Agent" in double quotes, "Referer", elapsed
// milliseconds with two decimals and "ms", body length. The lines of the requests one turn of
// the event loop finishes go out together once the turn's work is done, in one write. A request
// whose writer was aborted, or whose handler threw, leaves no line. `log` must outlive the
// handler.
platform::http::Handler newLoggingMux(platform::log::LineLogger& log, platform::http::Handler next);

}  // namespace pelorid
