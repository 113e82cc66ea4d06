#include "render/pool/render_pool.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/net/helper_pool.h"
#include "render/pool/helper_process_internal.h"
#include "render/protocol/wire.h"

namespace render {

const platform::ErrorKind kRenderBusy{"render: busy"};
const platform::ErrorKind kHelperFault{"render: helper fault"};

namespace {

namespace asio = boost::asio;
using Result = std::expected<Rendered, platform::Error>;
using Clock = std::chrono::steady_clock;

// A helper that could not be started is tried again after this long, when a job waits.
constexpr std::chrono::seconds kRetryStart{1};

platform::Error Fault(std::string message) {
  return platform::Error(std::move(message), kHelperFault);
}
platform::Error Stopped() { return platform::Error("render: stopped"); }

// A job waiting for, or held by, a helper.
struct Pending {
  std::shared_ptr<const std::string> source;
  std::string header;  // length and fields, sent before the source
  Job job;
  asio::any_completion_handler<void(Result)> handler;
  asio::any_io_executor executor;  // keeps the caller's context running until it is resumed
};

void Complete(Pending& pending, Result result) {
  asio::any_io_executor executor = std::move(pending.executor);
  asio::post(executor, [h = std::move(pending.handler), r = std::move(result)]() mutable {
    std::move(h)(std::move(r));
  });
}

// What a deadline's timer and its job share: whether the job is over, whether it expired.
struct Deadline {
  bool done = false;
  bool expired = false;
};

}  // namespace

struct RenderPool::Core : std::enable_shared_from_this<RenderPool::Core> {
  // One helper process and its socket. Touched only on the pool thread.
  struct Slot {
    explicit Slot(asio::io_context& ctx, std::size_t i) : socket(ctx), timer(ctx), index(i) {}
    asio::local::stream_protocol::socket socket;
    asio::steady_timer timer;
    std::size_t index;
    pid_t pid = -1;
    bool alive = false;
    bool busy = false;
    bool starting = false;
    Clock::time_point retryAfter{};
  };

  explicit Core(PoolOptions o) : options(std::move(o)) {}

  const PoolOptions options;
  asio::io_context ctx{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  std::thread thread;
  std::shared_ptr<platform::net::HelperPool> blocking;
  std::vector<std::unique_ptr<Slot>> slots;   // pool thread only, after start
  std::optional<platform::Error> startError;  // pool thread only

  mutable std::mutex mu;
  std::deque<Pending> queue;  // under mu
  bool stopping = false;      // under mu
  std::vector<int> pids;      // under mu, by slot

  std::atomic<std::int64_t> rendered{0}, failed{0}, faults{0}, timeouts{0}, refused{0}, restarts{0};

  // Caller's thread: queues the job or refuses it at once.
  void Submit(Pending pending) {
    std::optional<platform::Error> refusal;
    {
      std::lock_guard lock(mu);
      if (stopping) {
        refusal = Stopped();
      } else if (queue.size() >= options.maxQueued) {
        refusal = platform::Error("render: too many renders waiting", kRenderBusy);
        ++refused;
      } else {
        queue.push_back(std::move(pending));
      }
    }
    if (refusal) {
      Complete(pending, std::unexpected(std::move(*refusal)));
      return;
    }
    asio::post(ctx, [self = shared_from_this()] { self->Dispatch(); });
  }

  std::optional<Pending> PopJob() {
    std::lock_guard lock(mu);
    if (queue.empty()) return std::nullopt;
    Pending p = std::move(queue.front());
    queue.pop_front();
    return p;
  }

  bool HasQueued() const {
    std::lock_guard lock(mu);
    return !queue.empty();
  }

  bool Stopping() const {
    std::lock_guard lock(mu);
    return stopping;
  }

  void SetPid(const Slot& slot) {
    std::lock_guard lock(mu);
    pids[slot.index] = slot.pid;
  }

  void FailQueued(const platform::Error& error) {
    std::deque<Pending> failing;
    {
      std::lock_guard lock(mu);
      failing.swap(queue);
    }
    for (Pending& p : failing) Complete(p, std::unexpected(error));
  }

  // Pool thread: hands queued jobs to idle helpers, restarts dead ones that jobs wait for.
  void Dispatch() {
    if (Stopping()) return;
    for (auto& slot : slots) {
      if (slot->busy || slot->starting) continue;
      if (!slot->alive) {
        if (HasQueued() && Clock::now() >= slot->retryAfter) {
          slot->starting = true;
          asio::co_spawn(ctx, Restart(shared_from_this(), slot.get()), asio::detached);
        }
        continue;
      }
      std::optional<Pending> job = PopJob();
      if (!job) break;
      slot->busy = true;
      asio::co_spawn(ctx, RunJob(shared_from_this(), slot.get(), std::move(*job)), asio::detached);
    }
    // With no helper running or starting, queued jobs would wait for nothing.
    bool any = false;
    for (const auto& slot : slots) any = any || slot->alive || slot->starting;
    if (!any) FailQueued(startError ? *startError : Fault("render: no helper running"));
  }

  void Stop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    FailQueued(Stopped());
    for (auto& slot : slots) {
      boost::system::error_code ignored;
      slot->timer.cancel();
      slot->socket.close(ignored);
      slot->alive = false;
    }
  }

  // Pool thread: ends the slot's helper (if any) and starts a new one, on a blocking thread.
  static asio::awaitable<void> Restart(std::shared_ptr<Core> core, Slot* slot) {
    slot->starting = true;
    slot->alive = false;
    boost::system::error_code ignored;
    slot->socket.close(ignored);
    const pid_t old = slot->pid;
    slot->pid = -1;
    core->SetPid(*slot);
    std::filesystem::path path = core->options.helper;
    const bool svg = core->options.svg;
    auto starting = core->blocking->Run<std::expected<internal::StartedHelper, platform::Error>>(
        [old, path, svg] {
          internal::EndHelper(old);
          return internal::StartHelper(path, svg);
        });
    auto started = co_await std::move(starting);
    slot->starting = false;
    if (started) {
      slot->pid = started->pid;
      core->SetPid(*slot);
      slot->socket.assign(asio::local::stream_protocol(), started->fd, ignored);
      if (core->Stopping()) {
        // The destructor ends the process; its socket closes now.
        slot->socket.close(ignored);
        co_return;
      }
      slot->alive = !ignored;
      ++core->restarts;
    } else {
      core->startError = started.error();
      slot->retryAfter = Clock::now() + kRetryStart;
    }
    core->Dispatch();
  }

  // Pool thread: one job through one helper, under the deadline.
  static asio::awaitable<void> RunJob(std::shared_ptr<Core> core, Slot* slot, Pending job) {
    auto deadline = std::make_shared<Deadline>();
    slot->timer.expires_after(core->options.deadline);
    slot->timer.async_wait([slot, deadline, pid = slot->pid](boost::system::error_code ec) {
      if (ec || deadline->done) return;
      deadline->expired = true;
      // Stops its CPU at once; the read below then ends.
      kill(pid, SIGKILL);
      boost::system::error_code ignored;
      slot->socket.cancel(ignored);
    });

    bool fault = true;
    Result result = std::unexpected(Fault("render: helper failed"));
    try {
      auto exchange = Exchange(slot, &job);
      std::optional<Result> answer = co_await std::move(exchange);
      if (answer) {
        fault = false;
        result = std::move(*answer);
      }
    } catch (const std::exception&) {
      // A failed allocation for the reply: the helper's state is unknown, so it is replaced.
    }
    deadline->done = true;
    slot->timer.cancel();
    if (deadline->expired) {
      fault = true;
      result = std::unexpected(Fault("render: took too long"));
      ++core->timeouts;
    }
    if (core->Stopping()) result = std::unexpected(Stopped());
    if (fault) {
      ++core->faults;
    } else if (result) {
      ++core->rendered;
    } else {
      ++core->failed;
    }
    Complete(job, std::move(result));
    slot->busy = false;
    if (fault && !core->Stopping()) {
      auto restart = Restart(core, slot);
      co_await std::move(restart);
      co_return;
    }
    core->Dispatch();
  }

  // Sends the job and reads the reply: the helper's answer, or none when the helper failed
  // (died, was killed, or broke the protocol).
  static asio::awaitable<std::optional<Result>> Exchange(Slot* slot, Pending* job) {
    const auto token = asio::as_tuple(asio::use_awaitable);
    const std::array<asio::const_buffer, 2> out{asio::buffer(job->header),
                                                asio::buffer(*job->source)};
    auto [write_error, written] = co_await asio::async_write(slot->socket, out, token);
    if (write_error) co_return std::nullopt;
    std::array<char, wire::kHeaderBytes> head{};
    auto [head_error, head_read] =
        co_await asio::async_read(slot->socket, asio::buffer(head), token);
    if (head_error) co_return std::nullopt;
    auto length =
        wire::PayloadLength(std::string_view(head.data(), head.size()), wire::kMaxReplyPayload);
    if (!length) co_return std::nullopt;
    std::string payload(*length, '\0');
    auto [body_error, body_read] =
        co_await asio::async_read(slot->socket, asio::buffer(payload), token);
    if (body_error) co_return std::nullopt;
    auto decoded = wire::DecodeReply(payload);
    if (!decoded) co_return std::nullopt;
    Result answer = std::move(*decoded);
    // An image of another size or kind than asked for is a broken helper, not an answer.
    if (answer && (answer->width != job->job.size || answer->height != job->job.size ||
                   answer->contentType != ContentType(job->job.output))) {
      co_return std::nullopt;
    }
    co_return answer;
  }
};

RenderPool::RenderPool(std::shared_ptr<Core> core) : core_(std::move(core)) {}

std::expected<std::unique_ptr<RenderPool>, platform::Error> RenderPool::Start(PoolOptions options) {
  if (options.helpers == 0) return std::unexpected(platform::Error("render: no helpers"));
  auto core = std::make_shared<Core>(std::move(options));
  const std::size_t helpers = core->options.helpers;
  core->pids.assign(helpers, -1);
  // Restarts run one blocking call each; a thread per helper never makes one wait for another.
  core->blocking =
      std::make_shared<platform::net::HelperPool>(helpers, std::chrono::milliseconds(30000));
  // Each helper takes a while to start libvips and lock itself down: they start side by side,
  // so start-up waits for the slowest, not for their sum.
  std::vector<std::optional<std::expected<internal::StartedHelper, platform::Error>>> starts(
      helpers);
  {
    std::vector<std::thread> starters;
    starters.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
      starters.emplace_back([&starts, &core, i] {
        starts[i] = internal::StartHelper(core->options.helper, core->options.svg);
      });
    }
    for (std::thread& t : starters) t.join();
  }
  for (const auto& started : starts) {
    if (!*started) {
      for (const auto& other : starts) {
        if (!*other) continue;
        ::close((*other)->fd);
        internal::EndHelper((*other)->pid);
      }
      return std::unexpected(started->error());
    }
  }
  for (std::size_t i = 0; i < helpers; ++i) {
    auto slot = std::make_unique<Core::Slot>(core->ctx, i);
    const internal::StartedHelper& started = **starts[i];
    slot->pid = started.pid;
    boost::system::error_code ec;
    slot->socket.assign(asio::local::stream_protocol(), started.fd, ec);
    slot->alive = !ec;
    core->pids[i] = slot->pid;
    core->slots.push_back(std::move(slot));
  }
  core->guard.emplace(core->ctx.get_executor());
  Core* c = core.get();
  core->thread = std::thread([c] { c->ctx.run(); });
  return std::unique_ptr<RenderPool>(new RenderPool(std::move(core)));
}

RenderPool::~RenderPool() {
  asio::post(core_->ctx, [core = core_] { core->Stop(); });
  core_->guard.reset();
  core_->thread.join();
  for (const auto& slot : core_->slots) internal::EndHelper(slot->pid);
}

boost::asio::awaitable<Result> RenderPool::Render(std::shared_ptr<const std::string> source,
                                                  Job job) {
  if (!source) co_return std::unexpected(platform::Error("render: empty source"));
  auto header = wire::EncodeJobHeader(job, source->size());
  if (!header) co_return std::unexpected(std::move(header.error()));
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  // The initiation captures only raw pointers into this frame: g++ 12 mishandles temporaries
  // with destructors inside a co_await expression.
  Core* core = core_.get();
  asio::any_io_executor* ex = &executor;
  std::shared_ptr<const std::string>* src = &source;
  std::string* head = &*header;
  const Job* j = &job;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(
      [core, ex, src, head, j](auto handler) {
        core->Submit(Pending{std::move(*src), std::move(*head), *j, std::move(handler),
                             asio::prefer(*ex, asio::execution::outstanding_work.tracked)});
      },
      asio::use_awaitable);
}

PoolStats RenderPool::Stats() const {
  return PoolStats{core_->rendered.load(), core_->failed.load(),  core_->faults.load(),
                   core_->timeouts.load(), core_->refused.load(), core_->restarts.load()};
}

std::vector<int> RenderPool::HelperPids() const {
  std::lock_guard lock(core_->mu);
  std::vector<int> out;
  for (int pid : core_->pids) {
    if (pid > 0) out.push_back(pid);
  }
  return out;
}

}  // namespace render
