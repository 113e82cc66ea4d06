#pragma once

#include <system_error>
#include <type_traits>

namespace platform::http {

// Why `ResponseWriter::Write` refused bytes.
enum class WriteError {
  // The status (1xx, 204, 304) allows no body.
  kBodyNotAllowed = 1,
  // The bytes would exceed the "Content-Length" the handler declared.
  kContentLength,
  // The handler gave up on the request with `Abort`.
  kAborted,
};

const std::error_category& WriteErrorCategory();
std::error_code make_error_code(WriteError e);

}  // namespace platform::http

template <>
struct std::is_error_code_enum<platform::http::WriteError> : std::true_type {};
