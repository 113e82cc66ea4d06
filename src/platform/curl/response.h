#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/budget/byte_budget.h"
#include "platform/curl/header.h"
#include "platform/error/error.h"
#include "platform/url/url.h"

namespace platform::curl {

class Body;

// State that the owner of a response keeps with it and that ends with it, such as a record of
// how the exchange ended that is made once the response is gone.
class ResponseAttachment {
 public:
  virtual ~ResponseAttachment() = default;
};

// A response whose headers have arrived; the body may still be arriving. The transfer keeps
// receiving into a small bounded buffer and then waits for the reader, so an unread response
// holds little memory. Destroying or closing the response aborts a transfer still running.
// Not safe for concurrent use; move-only.
class Response {
 public:
  Response() = default;
  Response(Response&&) noexcept = default;
  Response& operator=(Response&& other) noexcept;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response();

  int StatusCode = 0;
  // Header fields in arrival order. The client offers gzip and undoes it: then
  // "Content-Encoding" and "Content-Length" are removed. A body in any other coding is
  // delivered as it came, its fields kept.
  std::vector<HeaderField> Header;
  // The body length announced by the server, or -1 when unknown (chunked or gzip-decoded).
  std::int64_t ContentLength = -1;
  // The URL of the request that got this response, as the service read it (its host as it was
  // asked for, not in its converted ASCII form); empty for a request the service cannot read.
  // After redirects the client follows, the URL of the final request.
  platform::url::Url URL;

  // Reads the rest of the body, stopping once `limit` bytes are held; the body is closed
  // afterwards in every case. Returns the bytes read (at most `limit`), or the transfer's error
  // (time limit, connection failure, no room in a budget: see Transport). The transfer's
  // deadline still applies. `held`, when given, receives what the returned bytes hold of the
  // budgets, so that they count until the caller lets them go; without it that is given back at
  // once. The response must stay alive until the returned coroutine has finished.
  boost::asio::awaitable<std::expected<std::string, platform::Error>> ReadBody(
      std::size_t limit, budget::Charge* held = nullptr);

  // Closes the body, aborting the transfer if it is still running. Idempotent.
  void Close();

  // Keeps `attachment` with the response: it moves with it and is destroyed with it (or when
  // the response is assigned over), unless taken back first. Replaces an earlier one.
  void Attach(std::unique_ptr<ResponseAttachment> attachment);
  // Takes back what Attach kept, or null.
  std::unique_ptr<ResponseAttachment> TakeAttachment();

 private:
  friend class Transport;

  std::shared_ptr<Body> body_;
  std::unique_ptr<ResponseAttachment> attachment_;
};

}  // namespace platform::curl
