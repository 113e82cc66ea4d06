#include "platform/redis/client.h"

#include <hiredis/async.h>

#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <functional>
#include <thread>

#include "platform/redis/asio_adapter_internal.h"

namespace platform::redis {
namespace {

namespace net = boost::asio;
using Result = std::expected<Reply, Error>;

std::string millis(std::chrono::milliseconds d) { return std::to_string(d.count()) + " ms"; }

Reply convert(const redisReply& r) {
  Reply out;
  switch (r.type) {
    case REDIS_REPLY_STRING:
      out.type = Reply::Type::kString;
      out.str.assign(r.str, r.len);
      break;
    case REDIS_REPLY_STATUS:
      out.type = Reply::Type::kStatus;
      out.str.assign(r.str, r.len);
      break;
    case REDIS_REPLY_ERROR:
      out.type = Reply::Type::kError;
      out.str.assign(r.str, r.len);
      break;
    case REDIS_REPLY_INTEGER:
      out.type = Reply::Type::kInteger;
      out.integer = r.integer;
      break;
    case REDIS_REPLY_ARRAY:
      out.type = Reply::Type::kArray;
      out.elements.reserve(r.elements);
      for (size_t i = 0; i < r.elements; ++i) out.elements.push_back(convert(*r.element[i]));
      break;
    default:
      out.type = Reply::Type::kNil;
  }
  return out;
}

// One command from its start to its outcome, on the client's thread.
struct Call {
  Call(net::io_context& io, std::vector<std::string> a, std::move_only_function<void(Result)> c)
      : args(std::move(a)), complete(std::move(c)), timer(io) {}

  // Delivers the first outcome only: a reply that comes after the time limit is dropped.
  void Finish(Result result) {
    if (done) return;
    done = true;
    timer.cancel();
    // Let go of the caller's handler, and with it the work it holds on the caller's executor,
    // now rather than when this call is forgotten.
    std::move_only_function<void(Result)> deliver;
    std::swap(deliver, complete);
    deliver(std::move(result));
  }

  std::vector<std::string> args;
  std::move_only_function<void(Result)> complete;
  net::steady_timer timer;
  bool done = false;
  std::uint64_t sentOn = 0;  // the connection it was written to; 0 while waiting for one
};

// Sends `args` on `ac` with `callback`, which receives `privdata`. False when hiredis refuses
// (the context is going away); the callback is then never called.
bool send(redisAsyncContext* ac, const std::vector<std::string>& args, redisCallbackFn* callback,
          void* privdata) {
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  for (const std::string& a : args) {
    argv.push_back(a.data());
    lengths.push_back(a.size());
  }
  return redisAsyncCommandArgv(ac, callback, privdata, static_cast<int>(args.size()), argv.data(),
                               lengths.data()) == REDIS_OK;
}

}  // namespace

// All state below is touched on the client's thread only; callers reach it by posting.
struct Client::Impl : std::enable_shared_from_this<Impl> {
  enum class State { kConnecting, kReady, kDown, kClosed };

  explicit Impl(ClientOptions o)
      : options(std::move(o)),
        work(net::make_work_guard(io)),
        resolver(io),
        connectTimer(io),
        retryTimer(io),
        retryDelay(options.minRetryDelay) {}

  void Start(std::shared_ptr<Call> call) {
    switch (state) {
      case State::kClosed:
        call->Finish(std::unexpected(Error("redis: client closed")));
        return;
      case State::kDown:
        Available(false);
        call->Finish(std::unexpected(Error("redis: not connected: " + lastError)));
        return;
      case State::kConnecting:
      case State::kReady:
        break;
    }
    call->timer.expires_after(options.callTimeout);
    call->timer.async_wait([self = shared_from_this(), call](boost::system::error_code ec) {
      if (!ec) self->TimedOut(*call);
    });
    if (state == State::kReady) {
      Send(std::move(call));
    } else {
      waiting.push_back(std::move(call));
    }
  }

  void TimedOut(Call& call) {
    if (call.done) return;
    Error error("redis: no answer within " + millis(options.callTimeout));
    Available(false);
    call.Finish(std::unexpected(error));
    // The calls behind it on this connection would wait as long: start afresh.
    if (state == State::kReady && call.sentOn == generation) Fail(error.message());
  }

  void Send(std::shared_ptr<Call> call) {
    if (call->done) return;
    call->sentOn = generation;
    // hiredis may have freed a connection the server closed while its news is still queued.
    if (!adapter || adapter->context() == nullptr) {
      call->Finish(std::unexpected(Error("redis: connection lost: connection closed")));
      return;
    }
    auto* holder = new std::shared_ptr<Call>(call);
    if (!send(adapter->context(), call->args, &Impl::OnReply, holder)) {
      delete holder;
      call->Finish(std::unexpected(Error("redis: connection closing")));
    }
  }

  // hiredis calls this once per sent command: with its reply, or with none when the context is
  // freed first.
  static void OnReply(redisAsyncContext* ac, void* r, void* privdata) {
    std::unique_ptr<std::shared_ptr<Call>> holder(static_cast<std::shared_ptr<Call>*>(privdata));
    Call& call = **holder;
    if (r == nullptr) {
      std::string reason = ac->err != 0 && ac->errstr != nullptr ? ac->errstr : "connection closed";
      call.Finish(std::unexpected(Error("redis: connection lost: " + reason)));
      return;
    }
    call.Finish(convert(*static_cast<redisReply*>(r)));
  }

  void Connect() {
    if (state == State::kClosed) return;
    state = State::kConnecting;
    const std::uint64_t attempt = ++generation;
    connectTimer.expires_after(options.connectTimeout);
    connectTimer.async_wait([self = shared_from_this(), attempt](boost::system::error_code ec) {
      if (ec || attempt != self->generation || self->state != State::kConnecting) return;
      self->Fail("could not connect within " + millis(self->options.connectTimeout));
    });
    // Resolved here, off hiredis, whose own lookup would block this thread.
    resolver.async_resolve(
        options.endpoint.host, std::to_string(options.endpoint.port),
        [self = shared_from_this(), attempt](boost::system::error_code ec,
                                             net::ip::tcp::resolver::results_type results) {
          if (attempt != self->generation || self->state != State::kConnecting) return;
          if (ec || results.empty()) {
            self->Fail("cannot resolve " + self->options.endpoint.host + ": " + ec.message());
            return;
          }
          self->Open(results.begin()->endpoint());
        });
  }

  void Open(const net::ip::tcp::endpoint& endpoint) {
    redisAsyncContext* ac =
        redisAsyncConnect(endpoint.address().to_string().c_str(), endpoint.port());
    if (ac == nullptr) {
      Fail("out of memory");
      return;
    }
    if (ac->err != 0) {
      std::string reason = ac->errstr;
      redisAsyncFree(ac);
      Fail(reason);
      return;
    }
    const std::uint64_t attempt = generation;
    adapter =
        detail::AsioAdapter::Attach(io, ac, [weak = weak_from_this(), attempt](std::string reason) {
          auto self = weak.lock();
          if (self && attempt == self->generation && self->state != State::kDown) {
            self->Fail(reason);
          }
        });
    LogIn(attempt);
  }

  // AUTH and SELECT as the address asks, else a PING: the connection is ready once the last
  // of them is answered.
  void LogIn(std::uint64_t attempt) {
    const Endpoint& e = options.endpoint;
    std::vector<std::vector<std::string>> commands;
    if (!e.password.empty()) {
      commands.push_back(e.username.empty()
                             ? std::vector<std::string>{"AUTH", e.password}
                             : std::vector<std::string>{"AUTH", e.username, e.password});
    }
    if (e.database != 0) commands.push_back({"SELECT", std::to_string(e.database)});
    if (commands.empty()) commands.push_back({"PING"});
    auto remaining = std::make_shared<std::size_t>(commands.size());
    for (const auto& command : commands) {
      auto call = std::make_shared<Call>(
          io, command,
          [self = shared_from_this(), attempt, remaining, name = command[0]](Result r) {
            // Runs inside hiredis's reply callback, where the context must not be freed.
            net::post(self->io, [self, attempt, remaining, name, r = std::move(r)] {
              // A lost connection is reported by the adapter; only refusals end here.
              if (attempt != self->generation || self->state != State::kConnecting || !r) return;
              if (r->isError()) {
                self->Fail(name + " refused: " + r->str);
              } else if (--*remaining == 0) {
                self->Ready();
              }
            });
          });
      auto* holder = new std::shared_ptr<Call>(call);
      if (!send(adapter->context(), call->args, &Impl::OnReply, holder)) delete holder;
    }
  }

  void Ready() {
    state = State::kReady;
    connectTimer.cancel();
    retryDelay = options.minRetryDelay;
    Available(true);
    std::deque<std::shared_ptr<Call>> queued;
    queued.swap(waiting);
    for (auto& call : queued) Send(std::move(call));
  }

  // Ends the connection or the attempt, fails every call waiting for it, and plans the next
  // attempt.
  void Fail(const std::string& reason) {
    if (state == State::kClosed) return;
    lastError = reason;
    state = State::kDown;
    Available(false);
    connectTimer.cancel();
    resolver.cancel();
    CloseConnection();
    FailWaiting(Error("redis: " + reason));
    retryTimer.expires_after(retryDelay);
    retryDelay = std::min(retryDelay * 2, options.maxRetryDelay);
    retryTimer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec && self->state == State::kDown) self->Connect();
    });
  }

  void CloseConnection() {
    // Pending commands are answered with no reply, which fails their calls.
    if (adapter) adapter->Close();
    adapter.reset();
  }

  void FailWaiting(const Error& error) {
    std::deque<std::shared_ptr<Call>> queued;
    queued.swap(waiting);
    for (auto& call : queued) call->Finish(std::unexpected(error));
  }

  void Shutdown() {
    state = State::kClosed;
    connectTimer.cancel();
    retryTimer.cancel();
    resolver.cancel();
    CloseConnection();
    FailWaiting(Error("redis: client closed"));
    work.reset();
  }

  void Available(bool answered) {
    if (options.onAvailability) options.onAvailability(answered);
  }

  const ClientOptions options;
  net::io_context io{1};
  net::executor_work_guard<net::io_context::executor_type> work;
  net::ip::tcp::resolver resolver;
  net::steady_timer connectTimer;
  net::steady_timer retryTimer;
  std::chrono::milliseconds retryDelay;
  State state = State::kDown;
  std::uint64_t generation = 0;  // of the current connection or attempt
  std::string lastError = "no connection yet";
  std::shared_ptr<detail::AsioAdapter> adapter;
  std::deque<std::shared_ptr<Call>> waiting;  // made while connecting
  std::thread thread;
};

Client::Client(ClientOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {
  net::post(impl_->io, [impl = impl_.get()] { impl->Connect(); });
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

Client::~Client() {
  net::post(impl_->io, [impl = impl_.get()] { impl->Shutdown(); });
  impl_->thread.join();
}

boost::asio::awaitable<std::expected<Reply, Error>> Client::Command(std::vector<std::string> args) {
  // The initiation captures raw pointers only: g++ 12 mishandles temporaries with destructors
  // inside a co_await expression. Both stay valid while this frame is suspended.
  Impl* impl = impl_.get();
  std::vector<std::string>* pending = &args;
  co_return co_await net::async_initiate<decltype(net::use_awaitable), void(Result)>(
      [impl, pending](auto handler) {
        auto executor = net::prefer(net::get_associated_executor(handler),
                                    net::execution::outstanding_work.tracked);
        std::move_only_function<void(Result)> complete = [h = std::move(handler),
                                                          executor](Result r) mutable {
          net::post(executor,
                    [h = std::move(h), r = std::move(r)]() mutable { std::move(h)(std::move(r)); });
        };
        net::post(
            impl->io, [impl, args = std::move(*pending), complete = std::move(complete)]() mutable {
              impl->Start(std::make_shared<Call>(impl->io, std::move(args), std::move(complete)));
            });
      },
      net::use_awaitable);
}

}  // namespace platform::redis
