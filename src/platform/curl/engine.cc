#include "platform/curl/engine.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace platform::curl {

namespace {

// epoll data of a socket: its pool in the high half, the descriptor in the low half. The
// eventfd gets a tag no pool has.
constexpr std::uint64_t kWakeTag = ~std::uint64_t{0};

std::uint64_t socketTag(std::uint32_t pool, curl_socket_t s) {
  return (std::uint64_t{pool} << 32) | static_cast<std::uint32_t>(s);
}

}  // namespace

bool GlobalInit() {
  // curl_global_init is not thread-safe; do it once, before any handle exists.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

std::expected<std::shared_ptr<Engine>, Error> Engine::Start(Options options) {
  if (!GlobalInit()) return std::unexpected(Error("curl: global initialisation failed"));
  std::vector<std::unique_ptr<Pool>> pools;
  for (std::size_t i = 0; i < std::max<std::size_t>(options.pools, 1); ++i) {
    auto pool = std::make_unique<Pool>();
    pool->index = static_cast<std::uint32_t>(i);
    pool->multi.reset(curl_multi_init());
    if (!pool->multi) return std::unexpected(Error("curl: cannot create multi handle"));
    pools.push_back(std::move(pool));
  }
  int ep = epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) return std::unexpected(Error(std::string("epoll_create1: ") + std::strerror(errno)));
  int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    close(ep);
    return std::unexpected(Error(std::string("eventfd: ") + std::strerror(errno)));
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeTag;
  epoll_ctl(ep, EPOLL_CTL_ADD, wake, &ev);
  // The thread holds the engine as well as the callers do, so that the engine outlives Run()
  // whichever thread lets go of it last; callers get a handle whose release stops the thread.
  std::shared_ptr<Engine> engine(new Engine(std::move(pools), ep, wake));
  for (auto& pool : engine->pools_) {
    pool->engine = engine.get();
    CURLM* m = pool->multi.get();
    curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, options.maxConnects);
    curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &Engine::OnSocket);
    curl_multi_setopt(m, CURLMOPT_SOCKETDATA, pool.get());
    curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &Engine::OnTimer);
    curl_multi_setopt(m, CURLMOPT_TIMERDATA, pool.get());
  }
  engine->thread_ = std::thread([engine] { engine->Run(); });
  return std::shared_ptr<Engine>(engine.get(), [engine](Engine* e) mutable {
    e->Stop();
    engine.reset();
  });
}

Engine::Engine(std::vector<std::unique_ptr<Pool>> pools, int epoll, int wake)
    : pools_(std::move(pools)), epoll_(epoll), wake_(wake) {}

void Engine::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  std::uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  if (!thread_.joinable()) return;
  // The last caller may let go from a callback on the engine thread itself: Run() then ends
  // once that callback returns, and the thread's own reference frees the engine after it.
  if (OnEngineThread()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

Engine::~Engine() {
  // Runs after Run() has returned, on whichever thread held the last reference.
  // The multi handles go first: their cleanup may still report sockets to OnSocket.
  pools_.clear();
  close(wake_);
  close(epoll_);
}

void Engine::Post(std::move_only_function<void()> fn) {
  bool signal = false;
  {
    std::lock_guard lock(mu_);
    // Whoever queued the first item of a batch signals it; the engine takes the batch whole.
    signal = queue_.empty();
    queue_.push_back(std::move(fn));
  }
  if (!signal) return;
  std::uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

void Engine::Add(std::shared_ptr<Transfer> t) {
  Post([this, t = std::move(t)]() mutable {
    CURL* easy = t->easy();
    Pool* pool = pools_[t->poolKey() % pools_.size()].get();
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    CURLMcode rc = curl_multi_add_handle(pool->multi.get(), easy);
    if (rc != CURLM_OK) {
      t->Done(CURLE_FAILED_INIT);
      return;
    }
    std::optional<Deadlines::iterator> deadline;
    if (auto d = t->deadline()) deadline = deadlines_.emplace(*d, easy);
    transfers_.emplace(easy, Running{std::move(t), pool, deadline});
    std::lock_guard lock(mu_);
    active_ = transfers_.size();
  });
}

void Engine::Cancel(std::shared_ptr<Transfer> t) {
  Post([this, t = std::move(t)] {
    if (transfers_.contains(t->easy())) Finish(t->easy(), CURLE_ABORTED_BY_CALLBACK);
  });
}

void Engine::Unpause(std::shared_ptr<Transfer> t) {
  Post([this, t = std::move(t)] {
    // curl_easy_pause may deliver held data right away, through the write callback.
    if (transfers_.contains(t->easy())) curl_easy_pause(t->easy(), CURLPAUSE_CONT);
  });
}

void Engine::Reschedule(std::shared_ptr<Transfer> t, std::chrono::steady_clock::time_point at) {
  Post([this, t = std::move(t), at] {
    auto running = transfers_.find(t->easy());
    if (running == transfers_.end()) return;
    if (running->second.deadline) deadlines_.erase(*running->second.deadline);
    running->second.deadline = deadlines_.emplace(at, t->easy());
  });
}

std::size_t Engine::Active() const {
  std::lock_guard lock(mu_);
  return active_;
}

void Engine::Finish(CURL* easy, CURLcode result) {
  auto it = transfers_.find(easy);
  if (it == transfers_.end()) return;
  std::shared_ptr<Transfer> t = std::move(it->second.transfer);
  Pool* pool = it->second.pool;
  if (it->second.deadline) deadlines_.erase(*it->second.deadline);
  transfers_.erase(it);
  curl_multi_remove_handle(pool->multi.get(), easy);
  {
    std::lock_guard lock(mu_);
    active_ = transfers_.size();
  }
  t->Done(result);
}

int Engine::OnSocket(CURL*, curl_socket_t s, int what, void* poolp, void*) {
  auto* pool = static_cast<Pool*>(poolp);
  const int ep = pool->engine->epoll_;
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl(ep, EPOLL_CTL_DEL, s, nullptr);
    return 0;
  }
  epoll_event ev{};
  ev.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
  ev.data.u64 = socketTag(pool->index, s);
  // libcurl reports a socket again when the events it waits for change.
  if (epoll_ctl(ep, EPOLL_CTL_MOD, s, &ev) != 0 && errno == ENOENT) {
    epoll_ctl(ep, EPOLL_CTL_ADD, s, &ev);
  }
  return 0;
}

int Engine::OnTimer(CURLM*, long timeoutMs, void* poolp) {
  auto* pool = static_cast<Pool*>(poolp);
  if (timeoutMs < 0) {
    pool->timer.reset();
  } else {
    pool->timer = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  }
  return 0;
}

void Engine::Act(Pool& pool, curl_socket_t socket, int events) {
  int running = 0;
  curl_multi_socket_action(pool.multi.get(), socket, events, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(pool.multi.get(), &left)) {
    if (msg->msg == CURLMSG_DONE) Finish(msg->easy_handle, msg->data.result);
  }
}

int Engine::MillisecondsToNextTimer() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const auto& pool : pools_) {
    if (pool->timer && (!next || *pool->timer < *next)) next = pool->timer;
  }
  if (!deadlines_.empty() && (!next || deadlines_.begin()->first < *next)) {
    next = deadlines_.begin()->first;
  }
  if (!next) return -1;
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
}

void Engine::RunExpiredTimers() {
  const auto now = std::chrono::steady_clock::now();
  for (auto& pool : pools_) {
    if (pool->timer && now >= *pool->timer) {
      pool->timer.reset();
      Act(*pool, CURL_SOCKET_TIMEOUT, 0);
    }
  }
}

void Engine::ExpireDeadlines() {
  const auto now = std::chrono::steady_clock::now();
  while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
    CURL* easy = deadlines_.begin()->second;
    if (!transfers_.contains(easy)) {
      deadlines_.erase(deadlines_.begin());
      continue;
    }
    Finish(easy, CURLE_OPERATION_TIMEDOUT);  // removes the deadline too
  }
}

void Engine::Run() {
  std::vector<std::move_only_function<void()>> work;
  std::array<epoll_event, 256> events;
  for (;;) {
    int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                       MillisecondsToNextTimer());
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[i].data.u64;
      if (tag == kWakeTag) {
        std::uint64_t count;
        (void)!read(wake_, &count, sizeof count);
        continue;
      }
      const auto poolIndex = static_cast<std::uint32_t>(tag >> 32);
      const auto fd = static_cast<curl_socket_t>(tag & 0xffffffffu);
      if (poolIndex >= pools_.size()) continue;
      int what = 0;
      if (events[i].events & EPOLLIN) what |= CURL_CSELECT_IN;
      if (events[i].events & EPOLLOUT) what |= CURL_CSELECT_OUT;
      if (events[i].events & (EPOLLERR | EPOLLHUP)) what |= CURL_CSELECT_ERR;
      Act(*pools_[poolIndex], fd, what);
    }
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      work.swap(queue_);
    }
    for (auto& fn : work) fn();
    work.clear();
    RunExpiredTimers();
    ExpireDeadlines();
  }
  // Shutting down: whatever is still queued or running is aborted.
  {
    std::lock_guard lock(mu_);
    work.swap(queue_);
  }
  for (auto& fn : work) fn();
  while (!transfers_.empty()) Finish(transfers_.begin()->first, CURLE_ABORTED_BY_CALLBACK);
}

}  // namespace platform::curl
