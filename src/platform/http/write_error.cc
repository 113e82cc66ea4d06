/*
 * Ties `WriteError` values to `std::error_code`: `make_error_code` pairs the number with the
 * shared category, whose `message` turns it back into text.
 */
#include "platform/http/write_error.h"

#include <string>

namespace platform::http {

namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "http.write"; }
  std::string message(int value) const override {
    switch (static_cast<WriteError>(value)) {
      case WriteError::kBodyNotAllowed:
        return "http: request method or response status code does not allow body";
      case WriteError::kContentLength:
        return "http: wrote more than the declared Content-Length";
      case WriteError::kAborted:
        return "http: request aborted";
    }
    // Reached for numbers outside the cases, as an error code can carry any int.
    return "http: unknown write error";
  }
};

}  // namespace

const std::error_category& WriteErrorCategory() {
  // Categories compare by address, so all codes must refer to this one object.
  static const Category category;
  return category;
}

std::error_code make_error_code(WriteError e) {
  return {static_cast<int>(e), WriteErrorCategory()};
}

}  // namespace platform::http
