#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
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

  // Transfers with the same pool key share one connection pool, so only they can reuse each
  // other's connections. Give every transfer to one origin the same key (before Add).
  void SetPoolKey(std::string_view key) { poolKey_ = std::hash<std::string_view>{}(key); }
  std::size_t poolKey() const { return poolKey_; }

  // A moment (set before Add) after which the engine ends the transfer with
  // CURLE_OPERATION_TIMEDOUT if it is still running. libcurl's own time limit does not run
  // while a transfer waits for another transfer's connection to the same host (to share it
  // over HTTP/2), so the engine keeps this one itself.
  void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  std::optional<std::chrono::steady_clock::time_point> deadline() const { return deadline_; }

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
  std::size_t poolKey_ = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// The fetch engine: libcurl multi handles driven by one thread through
// curl_multi_socket_action and epoll, so each event costs work only for the transfers it
// concerns. Other threads hand it work through a queue and an eventfd. No I/O thread ever waits
// on the network. Safe for concurrent use.
//
// Transfers are spread over several multi handles by their pool key: libcurl walks every
// connection of a multi handle when a transfer leaves it and every connection to a host when a
// transfer to that host starts, which grows quadratic with thousands of connections in one
// handle. Connections to one origin stay in one handle, so reuse is not lost.
class Engine {
 public:
  struct Options {
    std::size_t pools = 32;  // multi handles
    long maxConnects = 4;    // connections kept per multi handle once idle
  };

  // Starts the engine thread. Releasing the last copy of the returned handle stops it: the
  // transfers still running are aborted and get Done. That release may happen on any thread,
  // the engine's own included (from a Done or a posted function); the engine's memory lives
  // until its thread has finished with it.
  static std::expected<std::shared_ptr<Engine>, Error> Start(Options options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts `t`. If libcurl refuses the handle, Done reports the error.
  void Add(std::shared_ptr<Transfer> t);
  // Aborts `t` if it is still running; Done then reports CURLE_ABORTED_BY_CALLBACK.
  void Cancel(std::shared_ptr<Transfer> t);
  // Resumes a transfer whose write callback paused it.
  void Unpause(std::shared_ptr<Transfer> t);
  // Moves the moment at which the engine ends `t` (see Transfer::SetDeadline) to `at`, if `t`
  // is still running.
  void Reschedule(std::shared_ptr<Transfer> t, std::chrono::steady_clock::time_point at);
  // Runs `fn` on the engine thread.
  void Post(std::move_only_function<void()> fn);

  // Transfers currently added, for tests and benchmarks.
  std::size_t Active() const;
  bool OnEngineThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  // One multi handle with its own libcurl timer.
  struct Pool {
    Engine* engine = nullptr;
    std::uint32_t index = 0;
    MultiHandle multi;
    std::optional<std::chrono::steady_clock::time_point> timer;
  };
  using Deadlines = std::multimap<std::chrono::steady_clock::time_point, CURL*>;
  struct Running {
    std::shared_ptr<Transfer> transfer;
    Pool* pool;
    std::optional<Deadlines::iterator> deadline;
  };

  Engine(std::vector<std::unique_ptr<Pool>> pools, int epoll, int wake);
  void Run();
  // Tells the thread to stop and waits for it, unless called on the thread itself.
  void Stop();
  void Finish(CURL* easy, CURLcode result);
  // Drives one pool for one socket event (or for its timer) and collects finished transfers.
  void Act(Pool& pool, curl_socket_t socket, int events);
  void RunExpiredTimers();
  // Ends the transfers whose deadline has passed.
  void ExpireDeadlines();
  int MillisecondsToNextTimer() const;
  static int OnSocket(CURL* easy, curl_socket_t s, int what, void* pool, void* socketp);
  static int OnTimer(CURLM* multi, long timeoutMs, void* pool);

  std::vector<std::unique_ptr<Pool>> pools_;
  const int epoll_;
  const int wake_;  // eventfd: Post's signal to the engine thread
  mutable std::mutex mu_;
  std::vector<std::move_only_function<void()>> queue_;
  bool stopping_ = false;
  std::size_t active_ = 0;  // mirrors transfers_.size(), readable from any thread
  // Engine thread only.
  std::unordered_map<CURL*, Running> transfers_;
  Deadlines deadlines_;
  std::thread thread_;
};

}  // namespace platform::curl
