#include "platform/curl/engine.h"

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
  curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, options.maxConnects);
  std::shared_ptr<Engine> engine(new Engine(std::move(multi)));
  engine->thread_ = std::thread([e = engine.get()] { e->Run(); });
  return engine;
}

Engine::Engine(MultiHandle multi) : multi_(std::move(multi)) {}

Engine::~Engine() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_.get());
  if (thread_.joinable()) {
    // The last owner may let go from a callback on the engine thread itself.
    if (OnEngineThread()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void Engine::Post(std::move_only_function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
  }
  curl_multi_wakeup(multi_.get());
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

void Engine::Run() {
  std::vector<std::move_only_function<void()>> work;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
      work.swap(queue_);
    }
    for (auto& fn : work) fn();
    work.clear();

    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) Finish(msg->easy_handle, msg->data.result);
    }
    // Sleeps until a socket is ready, libcurl's next timeout, or a wakeup from Post.
    curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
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
