#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/handler.h"
#include "platform/http/server.h"

namespace platform::http::internal {

class ConnectionSet;

// Where a connection is between requests. Written on the connection's executor, read by the
// server from any thread when it drains.
enum class Phase {
  kWaiting,  // for the first byte of a request
  kHead,     // a request head is arriving
  kRequest,  // in flight: head received, answer not yet sent in full
  kClosing,  // after the last answer
};

// One accepted connection: its socket and the deadline of its current read. The socket's
// executor runs one thing at a time (a strand of the connection's own, or an io_context with
// one thread); every member function but `phase()` must run on it. Shared by the serving coroutine,
// a pending deadline and the set that drains it.
class Connection : public std::enable_shared_from_this<Connection> {
  struct Key {};

 public:
  // Makes a connection and adds it to `set`, once it is shared, so that a drain can reach it.
  static std::shared_ptr<Connection> Open(boost::asio::ip::tcp::socket socket,
                                          std::shared_ptr<ConnectionSet> set, Timeouts timeouts);
  Connection(Key, boost::asio::ip::tcp::socket socket, std::shared_ptr<ConnectionSet> set,
             Timeouts timeouts);
  // Leaves the set.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  boost::asio::ip::tcp::socket& socket() { return socket_; }
  const Timeouts& timeouts() const { return timeouts_; }

  Phase phase() const { return phase_.load(std::memory_order_relaxed); }
  void SetPhase(Phase phase) { phase_.store(phase, std::memory_order_relaxed); }

  // Once `limit` has passed, ends reading (pending and later reads see the end of the stream)
  // and makes `timed_out()` true. Replaces the deadline set before.
  void ArmDeadline(std::chrono::milliseconds limit);
  // No deadline: the handler and the writing of answers are never cut.
  void Disarm();
  bool timed_out() const { return timed_out_; }

  // The server drains: a connection waiting for a request ends now, any other after its
  // current answer.
  void Drain();
  bool draining() const { return draining_; }
  // Closes the socket, whatever runs on it.
  void Cut();

 private:
  friend class ConnectionSet;

  // Waits for the deadline (or less, see the definition) and ends reading once it has passed.
  void Watch();

  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer deadline_;
  std::shared_ptr<ConnectionSet> set_;
  std::list<Connection*>::iterator position_;  // in `set_`, guarded by its lock
  bool in_set_ = false;
  Timeouts timeouts_;
  // The shortest of the limits: the longest the watch sleeps without looking again.
  std::chrono::milliseconds watch_period_;
  std::chrono::steady_clock::time_point deadline_at_;
  bool armed_ = false;     // a deadline counts
  bool watching_ = false;  // `deadline_` has a wait pending
  std::atomic<Phase> phase_{Phase::kWaiting};
  bool timed_out_ = false;
  bool draining_ = false;
};

// The open connections of one server, for draining. Safe for concurrent use.
class ConnectionSet {
 public:
  // Adds `c` and tells `c` to drain when the set drains already. `c` must not run yet.
  void Add(Connection& c);
  void Remove(Connection& c);

  // Connections with a request in flight.
  int InFlight() const;
  // Tells every connection, now and to come, to drain; calls `on_empty` once, from the thread
  // that removes the last connection (or this one, when none is left).
  void Drain(std::function<void()> on_empty);
  // Closes every connection left and returns how many had a request in flight.
  int Cut();

 private:
  // Owners of the connections in the set; call with `mu_` held.
  std::vector<std::shared_ptr<Connection>> Snapshot() const;

  mutable std::mutex mu_;
  std::list<Connection*> connections_;
  bool draining_ = false;
  std::function<void()> on_empty_;
};

// Serves HTTP/1.x requests on `connection` one after another (pipelined ones in order) until
// the peer leaves, an answer closes the connection, a time-out or a drain ends it, the handler
// aborts or a request is refused. Runs on the connection's executor. Each answer is buffered and
// sent after the handler returns. An exception from the handler propagates to the caller,
// which logs it; the socket closes when the last owner of `connection` lets go.
// `remote_addr` ("ip:port") is handed to every request.
boost::asio::awaitable<void> ServeConnection(std::shared_ptr<Connection> connection,
                                             std::shared_ptr<const Handler> handler,
                                             std::string remote_addr);

}  // namespace platform::http::internal
