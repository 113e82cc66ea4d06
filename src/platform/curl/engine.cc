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

bool GlobalInit() {
  // curl_global_init is not thread-safe; do it once, before any handle exists.
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

std::expected<std::shared_ptr<Engine>, Error> Engine::Start(Options options) {
  if (!GlobalInit()) return std::unexpected(Error("curl: global initialisation failed"));
  MultiHandle multi(curl_multi_init());
  if (!multi) return std::unexpected(Error("curl: cannot create multi handle"));
  int ep = epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) return std::unexpected(Error(std::string("epoll_create1: ") + std::strerror(errno)));
  int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    close(ep);
    return std::unexpected(Error(std::string("eventfd: ") + std::strerror(errno)));
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake;
  epoll_ctl(ep, EPOLL_CTL_ADD, wake, &ev);
  std::shared_ptr<Engine> engine(new Engine(std::move(multi), ep, wake));
  CURLM* m = engine->multi_.get();
  curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, options.maxConnects);
  curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &Engine::OnSocket);
  curl_multi_setopt(m, CURLMOPT_SOCKETDATA, engine.get());
  curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &Engine::OnTimer);
  curl_multi_setopt(m, CURLMOPT_TIMERDATA, engine.get());
  engine->thread_ = std::thread([e = engine.get()] { e->Run(); });
  return engine;
}

Engine::Engine(MultiHandle multi, int epoll, int wake)
    : multi_(std::move(multi)), epoll_(epoll), wake_(wake) {}

Engine::~Engine() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  std::uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  if (thread_.joinable()) {
    // The last owner may let go from a callback on the engine thread itself.
    if (OnEngineThread()) {
      thread_.detach();
      return;
    }
    thread_.join();
  }
  // The multi handle goes first: its cleanup may still report sockets to OnSocket.
  multi_.reset();
  close(wake_);
  close(epoll_);
}

void Engine::Post(std::move_only_function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
  }
  std::uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

void Engine::Add(std::shared_ptr<Transfer> t) {
  Post([this, t = std::move(t)]() mutable {
    CURL* easy = t->easy();
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    CURLMcode rc = curl_multi_add_handle(multi_.get(), easy);
    if (rc != CURLM_OK) {
      t->Done(CURLE_FAILED_INIT);
      return;
    }
    transfers_.emplace(easy, std::move(t));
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

std::size_t Engine::Active() const {
  std::lock_guard lock(mu_);
  return active_;
}

void Engine::Finish(CURL* easy, CURLcode result) {
  auto it = transfers_.find(easy);
  if (it == transfers_.end()) return;
  std::shared_ptr<Transfer> t = std::move(it->second);
  transfers_.erase(it);
  curl_multi_remove_handle(multi_.get(), easy);
  {
    std::lock_guard lock(mu_);
    active_ = transfers_.size();
  }
  t->Done(result);
}

int Engine::OnSocket(CURL*, curl_socket_t s, int what, void* self, void*) {
  auto* e = static_cast<Engine*>(self);
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl(e->epoll_, EPOLL_CTL_DEL, s, nullptr);
    return 0;
  }
  epoll_event ev{};
  ev.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
  ev.data.fd = s;
  // libcurl reports a socket again when the events it waits for change.
  if (epoll_ctl(e->epoll_, EPOLL_CTL_MOD, s, &ev) != 0 && errno == ENOENT) {
    epoll_ctl(e->epoll_, EPOLL_CTL_ADD, s, &ev);
  }
  return 0;
}

int Engine::OnTimer(CURLM*, long timeoutMs, void* self) {
  auto* e = static_cast<Engine*>(self);
  if (timeoutMs < 0) {
    e->timer_.reset();
  } else {
    e->timer_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  }
  return 0;
}

void Engine::Act(curl_socket_t socket, int events) {
  int running = 0;
  curl_multi_socket_action(multi_.get(), socket, events, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
    if (msg->msg == CURLMSG_DONE) Finish(msg->easy_handle, msg->data.result);
  }
}

void Engine::Run() {
  std::vector<std::move_only_function<void()>> work;
  std::array<epoll_event, 256> events;
  for (;;) {
    int waitMs = -1;
    if (timer_) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*timer_ - std::chrono::steady_clock::now());
      waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
    }
    int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), waitMs);
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wake_) {
        std::uint64_t count;
        (void)!read(wake_, &count, sizeof count);
        continue;
      }
      int what = 0;
      if (events[i].events & EPOLLIN) what |= CURL_CSELECT_IN;
      if (events[i].events & EPOLLOUT) what |= CURL_CSELECT_OUT;
      if (events[i].events & (EPOLLERR | EPOLLHUP)) what |= CURL_CSELECT_ERR;
      Act(fd, what);
    }
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      work.swap(queue_);
    }
    for (auto& fn : work) fn();
    work.clear();
    if (timer_ && std::chrono::steady_clock::now() >= *timer_) {
      timer_.reset();
      Act(CURL_SOCKET_TIMEOUT, 0);
    }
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
