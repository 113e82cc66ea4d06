#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <functional>
#include <memory>
#include <string>

struct redisAsyncContext;

namespace platform::redis::detail {

// Drives one hiredis asynchronous context from an asio descriptor: the event hooks that hiredis
// calls (add and delete read and write interest, clean up) start and stop waits on its socket,
// and each readiness is handed back to hiredis. Everything runs on the thread of one io_context;
// not safe for concurrent use.
class AsioAdapter : public std::enable_shared_from_this<AsioAdapter> {
 public:
  // Runs, posted, when hiredis frees the context by itself (a lost connection, a failed
  // connect), with hiredis's reason. Not after Close.
  using GoneHandler = std::function<void(std::string reason)>;

  // Takes over the event hooks of `ac`, a context just made by redisAsyncConnect.
  static std::shared_ptr<AsioAdapter> Attach(boost::asio::io_context& io, redisAsyncContext* ac,
                                             GoneHandler onGone);
  ~AsioAdapter();
  AsioAdapter(const AsioAdapter&) = delete;
  AsioAdapter& operator=(const AsioAdapter&) = delete;

  // The context, or null once it has been freed.
  redisAsyncContext* context() const { return ac_; }

  // Frees the context now: hiredis calls the callbacks of pending commands with no reply. Never
  // call it from inside a hiredis callback.
  void Close();

 private:
  AsioAdapter(boost::asio::io_context& io, redisAsyncContext* ac, GoneHandler onGone);

  void ArmRead();
  void ArmWrite();
  // hiredis is about to free the context and close its socket.
  void OnCleanup();

  boost::asio::io_context& io_;
  redisAsyncContext* ac_;
  GoneHandler onGone_;
  boost::asio::posix::stream_descriptor descriptor_;
  bool reading_ = false, writing_ = false;           // what hiredis wants to hear about
  bool readWaiting_ = false, writeWaiting_ = false;  // a wait is in flight
  bool closing_ = false;
};

}  // namespace platform::redis::detail
