#include <hiredis/async.h>

#include <boost/asio/post.hpp>

#include "platform/redis/asio_adapter_internal.h"

namespace platform::redis::detail {
namespace {

using Descriptor = boost::asio::posix::stream_descriptor;

AsioAdapter* adapter(void* data) { return static_cast<AsioAdapter*>(data); }

}  // namespace

AsioAdapter::AsioAdapter(boost::asio::io_context& io, redisAsyncContext* ac, GoneHandler onGone)
    : io_(io), ac_(ac), onGone_(std::move(onGone)), descriptor_(io) {}

std::shared_ptr<AsioAdapter> AsioAdapter::Attach(boost::asio::io_context& io, redisAsyncContext* ac,
                                                 GoneHandler onGone) {
  std::shared_ptr<AsioAdapter> a(new AsioAdapter(io, ac, std::move(onGone)));
  boost::system::error_code ec;
  a->descriptor_.assign(ac->c.fd, ec);
  // An unregistered descriptor makes every wait fail, and the owner's time limits end the
  // connection; nothing else to do here.
  (void)ec;
  ac->ev.data = a.get();
  ac->ev.addRead = [](void* data) {
    adapter(data)->reading_ = true;
    adapter(data)->ArmRead();
  };
  ac->ev.delRead = [](void* data) { adapter(data)->reading_ = false; };
  ac->ev.addWrite = [](void* data) {
    adapter(data)->writing_ = true;
    adapter(data)->ArmWrite();
  };
  ac->ev.delWrite = [](void* data) { adapter(data)->writing_ = false; };
  ac->ev.cleanup = [](void* data) { adapter(data)->OnCleanup(); };
  return a;
}

AsioAdapter::~AsioAdapter() { Close(); }

void AsioAdapter::Close() {
  if (ac_ == nullptr) return;
  closing_ = true;
  redisAsyncFree(ac_);  // calls OnCleanup, which forgets the context
}

// Starting a wait re-registers the socket with epoll, which reports it again if it is ready
// already; so data that hiredis left unread (it reads at most 16 KiB at a time) is not missed
// although asio's epoll reactor is edge-triggered.
void AsioAdapter::ArmRead() {
  if (!reading_ || readWaiting_ || ac_ == nullptr) return;
  readWaiting_ = true;
  descriptor_.async_wait(Descriptor::wait_read,
                         [self = shared_from_this()](boost::system::error_code ec) {
                           self->readWaiting_ = false;
                           if (ec || self->ac_ == nullptr || !self->reading_) return;
                           redisAsyncHandleRead(self->ac_);  // may free the context
                           self->ArmRead();
                         });
}

void AsioAdapter::ArmWrite() {
  if (!writing_ || writeWaiting_ || ac_ == nullptr) return;
  writeWaiting_ = true;
  descriptor_.async_wait(Descriptor::wait_write,
                         [self = shared_from_this()](boost::system::error_code ec) {
                           self->writeWaiting_ = false;
                           if (ec || self->ac_ == nullptr || !self->writing_) return;
                           redisAsyncHandleWrite(self->ac_);  // may free the context
                           self->ArmWrite();
                         });
}

void AsioAdapter::OnCleanup() {
  std::string reason = ac_ != nullptr && ac_->err != 0 && ac_->errstr != nullptr
                           ? std::string(ac_->errstr)
                           : std::string("connection closed");
  ac_ = nullptr;
  reading_ = writing_ = false;
  // hiredis closes the socket itself; releasing it cancels the waits and unregisters it.
  if (descriptor_.is_open()) descriptor_.release();
  if (!closing_ && onGone_) boost::asio::post(io_, [onGone = onGone_, reason] { onGone(reason); });
}

}  // namespace platform::redis::detail
