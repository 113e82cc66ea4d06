#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/curl/handles.h"
#include "platform/error/error.h"

namespace platform::curl {

// One transfer driven by the engine: an easy handle configured by its owner, and the
// notification that libcurl is done with it. Callbacks installed on the handle (write, header,
// open-socket) and Done run on the engine thread.
class Transfer {
 public:
  explicit Transfer(EasyHandle easy) : easy_(std::move(easy)) {}
  virtual ~Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_.get(); }

  // Called exactly once per Add, on the engine thread, after the handle left the multi handle:
  // with libcurl's result, or with CURLE_ABORTED_BY_CALLBACK when cancelled or when the engine
  // shuts down. Must not block.
  virtual void Done(CURLcode result) = 0;

 protected:
  // Cleans up the easy handle now. Owners whose members the handle points at (header lists,
  // URL handles, error buffers) call this first thing in their destructor.
  void CleanupEasy() { easy_.reset(); }

 private:
  EasyHandle easy_;
};

// The fetch engine: one libcurl multi handle (one connection pool, one DNS cache) driven by
// one thread through curl_multi_socket_action and epoll, so each event costs work only for the
// transfers it concerns. Other threads hand it work through a queue and an eventfd. No I/O
// thread ever waits on the network. Safe for concurrent use.
class Engine {
 public:
  struct Options {
    long maxConnects = 100;  // idle connections kept in the pool
  };

  static std::expected<std::shared_ptr<Engine>, Error> Start(Options options);
  // Stops the thread; transfers still running are aborted and get Done.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts `t`. If libcurl refuses the handle, Done reports the error.
  void Add(std::shared_ptr<Transfer> t);
  // Aborts `t` if it is still running; Done then reports CURLE_ABORTED_BY_CALLBACK.
  void Cancel(std::shared_ptr<Transfer> t);
  // Resumes a transfer whose write callback paused it.
  void Unpause(std::shared_ptr<Transfer> t);
  // Runs `fn` on the engine thread.
  void Post(std::move_only_function<void()> fn);

  // Transfers currently added, for tests and benchmarks.
  std::size_t Active() const;
  bool OnEngineThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  Engine(MultiHandle multi, int epoll, int wake);
  void Run();
  void Finish(CURL* easy, CURLcode result);
  // Drives libcurl for one socket event (or for its timer) and collects finished transfers.
  void Act(curl_socket_t socket, int events);
  static int OnSocket(CURL* easy, curl_socket_t s, int what, void* self, void* socketp);
  static int OnTimer(CURLM* multi, long timeoutMs, void* self);

  MultiHandle multi_;
  const int epoll_;
  const int wake_;  // eventfd: Post's signal to the engine thread
  mutable std::mutex mu_;
  std::vector<std::move_only_function<void()>> queue_;
  bool stopping_ = false;
  std::size_t active_ = 0;  // mirrors transfers_.size(), readable from any thread
  // Engine thread only.
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> transfers_;
  std::optional<std::chrono::steady_clock::time_point> timer_;  // libcurl's next timeout
  std::thread thread_;
};

}  // namespace platform::curl
