#include "platform/curl/response.h"

#include <utility>

#include "platform/curl/body_internal.h"

namespace platform::curl {

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    // The old body must be closed before its pointer is overwritten below.
    Close();
    StatusCode = other.StatusCode;
    Header = std::move(other.Header);
    ContentLength = other.ContentLength;
    URL = std::move(other.URL);
    body_ = std::move(other.body_);
    attachment_ = std::move(other.attachment_);
  }
  return *this;
}

Response::~Response() { Close(); }

void Response::Close() {
  if (body_) {
    body_->Close();
    body_.reset();
  }
}

boost::asio::awaitable<std::expected<std::string, Error>> Response::ReadBody(std::size_t limit,
                                                                             budget::Charge* held) {
  if (!body_) co_return std::unexpected(Error("http: read on closed response body"));
  std::shared_ptr<Body> body = body_;
  auto out = co_await body->ReadAll(limit, held);
  Close();
  co_return out;
}

void Response::Attach(std::unique_ptr<ResponseAttachment> attachment) {
  attachment_ = std::move(attachment);
}

std::unique_ptr<ResponseAttachment> Response::TakeAttachment() { return std::move(attachment_); }

}  // namespace platform::curl
