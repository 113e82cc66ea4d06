#include "platform/curl/transfer.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "platform/curl/body_internal.h"
#include "platform/curl/engine.h"
#include "platform/curl/errors.h"
#include "platform/curl/handles.h"
#include "platform/curl/verify_store.h"

namespace platform::curl {

const ErrorKind kTimedOut{"timeout"};

namespace {

namespace net = boost::asio;

// What one transfer costs besides its body's buffer, measured with hundreds in flight: libcurl's
// handle and receive buffer, the connection, the request and the coroutines around it.
constexpr std::size_t kTransferOverhead = 48 * 1024;

// Takes `bytes` from `budget`, waiting for them at most its wait limit, behind waiters of a
// lower `priority`. False when they did not come in time (nothing is taken then).
net::awaitable<bool> takeWithinWaitLimit(std::shared_ptr<budget::ByteBudget> budget,
                                         std::size_t bytes, std::size_t priority) {
  struct Wait {
    explicit Wait(net::any_io_executor executor)
        : strand(net::make_strand(executor)), timer(strand) {}
    net::strand<net::any_io_executor> strand;
    net::steady_timer timer;
  };
  auto wait = std::make_shared<Wait>(co_await net::this_coro::executor);
  wait->timer.expires_after(budget->WaitLimit());
  // The grant may come on any thread: it only wakes the waiter, on the timer's strand.
  const auto ticket = budget->TakeOrWait(
      bytes, priority, [wait] { net::post(wait->strand, [wait] { wait->timer.cancel(); }); });
  if (ticket == 0) co_return true;
  auto waiting = wait->timer.async_wait(net::as_tuple(net::use_awaitable));
  auto [ec] = co_await std::move(waiting);
  if (ec == net::error::operation_aborted) co_return true;
  // The time is up, unless the grant came in the meantime.
  co_return !budget->Cancel(ticket);
}

}  // namespace

Transport::Transport(std::shared_ptr<Engine> engine, DialCheck dialCheck,
                     std::vector<std::string> resolve,
                     std::shared_ptr<const TrustAnchors> extraTrust,
                     std::shared_ptr<budget::ByteBudget> bodyBudget)
    : engine_(std::move(engine)),
      dialCheck_(std::make_shared<const DialCheck>(std::move(dialCheck))),
      resolve_(std::move(resolve)),
      verify_(std::make_shared<const VerifyStore>(extraTrust.get())),
      bodyBudget_(std::move(bodyBudget)) {}

// Leaves `engine_` null: RoundTrip then returns `startError_`, and ActiveTransfers reports 0.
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
  // A transfer costs memory before its body arrives: it is admitted only when the budget has
  // room for that too, so that a flood of transfers cannot pass the budget unaccounted.
  budget::Charge admitted;
  if (bodyBudget_) {
    // The transfers of a discovery that already holds much wait behind those of others.
    // Most find room at once: the wait, with its timer and strand, is for those that do not.
    if (!bodyBudget_->TryTake(kTransferOverhead)) {
      const std::size_t priority = request.BodyBudget ? request.BodyBudget->Held() : 0;
      auto admission = takeWithinWaitLimit(bodyBudget_, kTransferOverhead, priority);
      if (!co_await std::move(admission)) co_return std::unexpected(bodyBudget_->Refusal());
    }
    // The memory behind it is what the next transfers reuse: nothing to return to the system.
    admitted.Adopt(bodyBudget_, kTransferOverhead, budget::Freed::kReused);
  }
  EasyHandle easy(curl_easy_init());
  if (!easy) co_return std::unexpected(Error("curl: cannot create easy handle"));
  // Connections are reused per origin only, so one origin's transfers share a pool.
  const std::string origin =
      scheme + "://" + request.URL().Host() + ":" + request.URL().Port().value_or("");
  auto body =
      std::make_shared<Body>(std::move(easy), engine_, dialCheck_, verify_, std::move(request),
                             std::move(jar), bodyBudget_, std::move(admitted));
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
