#include "platform/curl/transfer.h"

#include <utility>

#include "platform/curl/body.h"
#include "platform/curl/engine.h"
#include "platform/curl/errors.h"
#include "platform/curl/handles.h"
#include "platform/curl/verify_store.h"

namespace platform::curl {

const ErrorKind kTimedOut{"timeout"};

Transport::Transport(std::shared_ptr<Engine> engine, DialCheck dialCheck,
                     std::vector<std::string> resolve,
                     std::shared_ptr<const TrustAnchors> extraTrust,
                     std::shared_ptr<budget::ByteBudget> bodyBudget)
    : engine_(std::move(engine)),
      dialCheck_(std::make_shared<const DialCheck>(std::move(dialCheck))),
      resolve_(std::move(resolve)),
      verify_(std::make_shared<const VerifyStore>(extraTrust.get())),
      bodyBudget_(std::move(bodyBudget)) {}

Transport::Transport(Error startError)
    : dialCheck_(std::make_shared<const DialCheck>()), startError_(std::move(startError)) {}

Transport::~Transport() = default;

std::size_t Transport::ActiveTransfers() const { return engine_ ? engine_->Active() : 0; }

boost::asio::awaitable<std::expected<Response, Error>> Transport::RoundTrip(
    Request request, std::shared_ptr<CookieJar> jar,
    std::chrono::steady_clock::time_point deadline) const {
  const std::string& scheme = request.Scheme();
  if (scheme != "http" && scheme != "https") {
    // Only http and https are ever spoken, on the first request and on every hop.
    co_return std::unexpected(Error("unsupported protocol scheme \"" + scheme + "\""));
  }
  if (!engine_) co_return std::unexpected(*startError_);
  EasyHandle easy(curl_easy_init());
  if (!easy) co_return std::unexpected(Error("curl: cannot create easy handle"));
  // Connections are reused per origin only, so one origin's transfers share a pool.
  const std::string origin =
      scheme + "://" + request.URL().Host() + ":" + request.URL().Port().value_or("");
  auto body = std::make_shared<Body>(std::move(easy), engine_, dialCheck_, verify_,
                                     std::move(request), std::move(jar), bodyBudget_);
  body->SetPoolKey(origin);
  if (!body->Configure(resolve_, deadline)) {
    co_return std::unexpected(Error("curl: cannot configure transfer"));
  }
  body->Start();
  Response response;
  response.body_ = body;
  auto headers = co_await body->AwaitHeaders(response);
  if (!headers) co_return std::unexpected(headers.error());
  co_return response;
}

}  // namespace platform::curl
