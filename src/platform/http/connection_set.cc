#include <algorithm>
#include <boost/asio/post.hpp>

#include "platform/http/connection_internal.h"

namespace platform::http::internal {

namespace net = boost::asio;

std::shared_ptr<Connection> Connection::Open(net::ip::tcp::socket socket,
                                             std::shared_ptr<ConnectionSet> set,
                                             Timeouts timeouts) {
  auto c = std::make_shared<Connection>(Key{}, std::move(socket), std::move(set), timeouts);
  c->set_->Add(*c);
  return c;
}

Connection::Connection(Key, net::ip::tcp::socket socket, std::shared_ptr<ConnectionSet> set,
                       Timeouts timeouts)
    : socket_(std::move(socket)),
      deadline_(socket_.get_executor()),
      set_(std::move(set)),
      timeouts_(timeouts),
      watch_period_(std::max(std::chrono::milliseconds(1),
                             std::min({timeouts.head, timeouts.body, timeouts.idle}))) {}

Connection::~Connection() {
  if (in_set_) set_->Remove(*this);
}

void Connection::ArmDeadline(std::chrono::milliseconds limit) {
  timed_out_ = false;
  armed_ = true;
  deadline_at_ = std::chrono::steady_clock::now() + limit;
  if (!watching_) Watch();
}

void Connection::Disarm() {
  armed_ = false;
  timed_out_ = false;
}

// The watch wakes at the deadline or one watch period from now, whichever is first. Every
// limit is at least that period, so a deadline armed later is never before the pending wake:
// arming and disarming, once per request, touch no timer.
void Connection::Watch() {
  watching_ = true;
  deadline_.expires_at(std::min(deadline_at_, std::chrono::steady_clock::now() + watch_period_));
  // Weak: a pending watch must not keep a finished connection (and its socket) open.
  deadline_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (!self) return;
    self->watching_ = false;
    if (ec || !self->armed_) return;
    if (std::chrono::steady_clock::now() < self->deadline_at_) {
      self->Watch();
      return;
    }
    self->armed_ = false;
    self->timed_out_ = true;
    // Shutting the read side, unlike cancelling, also holds for the reads that a composed read
    // starts after this (its next step may be on its way); the answer can still be written.
    boost::system::error_code ignored;
    self->socket_.shutdown(net::ip::tcp::socket::shutdown_receive, ignored);
  });
}

void Connection::Drain() {
  draining_ = true;
  if (phase() != Phase::kWaiting) return;
  boost::system::error_code ignored;
  socket_.cancel(ignored);
}

void Connection::Cut() {
  Disarm();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void ConnectionSet::Add(Connection& c) {
  std::lock_guard lock(mu_);
  c.position_ = connections_.insert(connections_.end(), &c);
  c.in_set_ = true;
  // Its coroutine does not run yet, so it may be told directly.
  if (draining_) c.draining_ = true;
}

void ConnectionSet::Remove(Connection& c) {
  std::function<void()> on_empty;
  {
    std::lock_guard lock(mu_);
    connections_.erase(c.position_);
    if (draining_ && connections_.empty()) on_empty = std::move(on_empty_);
  }
  if (on_empty) on_empty();
}

int ConnectionSet::InFlight() const {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const Connection* c : connections_) n += c->phase() == Phase::kRequest;
  return n;
}

std::vector<std::shared_ptr<Connection>> ConnectionSet::Snapshot() const {
  std::vector<std::shared_ptr<Connection>> out;
  out.reserve(connections_.size());
  for (Connection* c : connections_) {
    // A connection whose last owner is letting go is leaving the set anyway.
    if (auto shared = c->weak_from_this().lock()) out.push_back(std::move(shared));
  }
  return out;
}

void ConnectionSet::Drain(std::function<void()> on_empty) {
  std::vector<std::shared_ptr<Connection>> open;
  bool empty = false;
  {
    std::lock_guard lock(mu_);
    draining_ = true;
    empty = connections_.empty();
    if (!empty) {
      on_empty_ = std::move(on_empty);
      open = Snapshot();
    }
  }
  // Outside the lock: letting go of the last owner of a connection removes it from the set.
  for (auto& c : open) net::post(c->socket().get_executor(), [c] { c->Drain(); });
  if (empty) on_empty();
}

int ConnectionSet::Cut() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(mu_);
    open = Snapshot();
  }
  int in_flight = 0;
  for (auto& c : open) {
    in_flight += c->phase() == Phase::kRequest;
    net::post(c->socket().get_executor(), [c] { c->Cut(); });
  }
  return in_flight;
}

}  // namespace platform::http::internal
