#pragma once

// The transfer behind a Response, shared by the files of platform_curl that start, feed and
// read one. It brings in <curl/curl.h>: include it only from those .cc files.

#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/budget/byte_budget.h"
#include "platform/curl/cookie_jar.h"
#include "platform/curl/engine.h"
#include "platform/curl/gzip_decoder.h"
#include "platform/curl/handles.h"
#include "platform/curl/header.h"
#include "platform/curl/request.h"
#include "platform/curl/response.h"
#include "platform/curl/transfer.h"
#include "platform/error/error.h"

namespace platform::curl {

class VerifyStore;

// One request on the wire: the easy handle, the response as it arrives, and the coroutine
// waiting for it. Callbacks run on the engine thread; readers run on their own executors; the
// two meet under mu_.
//
// Every byte of room the body's buffer takes is charged first to the request's own budget, if
// it has one (a bound that refuses at once), and to the transport's budget, if there is one. A
// body that finds no room in the transport's budget pauses and waits for it, at most the
// budget's wait limit, and then fails with the budget's refusal. What the charges hold goes out
// with the bytes to the reader (ReadAll), and is given back when the body ends otherwise.
class Body final : public Transfer, public std::enable_shared_from_this<Body> {
 public:
  Body(EasyHandle easy, std::weak_ptr<Engine> engine, std::shared_ptr<const DialCheck> dialCheck,
       std::shared_ptr<const VerifyStore> verify, Request request, std::shared_ptr<CookieJar> jar,
       std::shared_ptr<budget::ByteBudget> sharedBudget = nullptr, budget::Charge admitted = {});
  // The handle points into members (URL, lists, error buffer): let it go before they do.
  ~Body() override;

  // Sets every option of the transfer. False when libcurl refuses one. (body.cc)
  bool Configure(const std::vector<std::string>& resolve,
                 std::chrono::steady_clock::time_point deadline);

  // Hands the transfer to the engine; when the engine is gone, the body ends at once with
  // "transport closed".
  void Start();

  // Waits for the final response's headers. On success fills `out`. (body_read.cc)
  boost::asio::awaitable<std::expected<void, Error>> AwaitHeaders(Response& out);

  // Collects the body up to `limit` bytes; see Response::ReadBody. `held`, when given, receives
  // the budgets' share of the returned bytes.
  boost::asio::awaitable<std::expected<std::string, Error>> ReadAll(std::size_t limit,
                                                                    budget::Charge* held);

  // Ends the transfer if it still runs: nobody reads what would follow. Safe from any thread,
  // and more than once.
  void Close();

  // libcurl is done with the transfer (on the engine thread): records how it ended, gives back
  // the room of bytes that nobody will read, and wakes the reader.
  void Done(CURLcode result) override;

 private:
  enum class Phase { kRunning, kDone };
  enum class Grown { kYes, kFailed, kWaiting };

  // Held body bytes before a reader asks for them; the transfer pauses beyond this, so a response
  // that nobody reads holds little memory.
  static constexpr std::size_t kPrefetch = 64 * 1024;

  // How long after its own time limit the engine ends a transfer that libcurl has not ended.
  static constexpr std::chrono::milliseconds kDeadlineGrace{20};

  // The error of a fetch whose body (or header fields) could not be stored.
  static constexpr const char* kOutOfMemory = "http: out of memory for the response";

  // The error of a transfer that ended with `result`, in the words the service reports: the
  // failure a callback recorded, a connection or exchange that timed out (kind kTimedOut), the
  // dial check's refusal, else libcurl's own message. (body.cc)
  Error ErrorFor(CURLcode result) const;

  // Suspends until `ready` holds, then resumes on the caller's executor. (body_read.cc)
  template <typename Ready>
  boost::asio::awaitable<void> WaitUntil(Ready ready);

  // Hands the waiting coroutine, if any, to its executor, and holds wakeGate_ until every copy
  // of that executor is gone. Unlocks `lock` (mu_) first: a context that is shutting down may
  // destroy the handler right there, and with it the coroutine's frame, whose response takes
  // mu_ to close.
  void WakeLocked(std::unique_lock<std::mutex>& lock);

  // Up to the final response's header fields: the connection, TLS, the socket and the header
  // lines, on the engine thread. (body_headers.cc)
  //
  // Runs once the connection is ready (connected, TLS done, or reused), before the request is
  // sent.
  static int OnConnected(void* self, char*, char*, int, int) noexcept;

  // Runs for each new TLS connection, before the handshake.
  static CURLcode OnSslContext(CURL*, void* sslContext, void* store) noexcept;

  // libcurl's callbacks are C: an exception must not unwind through them. The only one that
  // can arise is std::bad_alloc, and it fails this transfer alone.
  static curl_socket_t OnOpenSocket(void* self, curlsocktype type, curl_sockaddr* a) noexcept;
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* self) noexcept;

  // Opens the socket for an address that the dial check allows; the first refusal is kept for
  // the error the transfer ends with.
  static curl_socket_t OpenSocket(Body* b, curlsocktype, curl_sockaddr* a);

  // Takes one header line: a status line starts the fields afresh, an interim response's are
  // dropped, folded lines join the field before them, the empty line ends the final ones.
  static std::size_t Header(Body* b, std::string_view line);

  // Records the failure of an allocation for the body or the header fields; the transfer then
  // ends with CURLE_WRITE_ERROR and this error.
  void FailWrite() noexcept;

  // Takes the final response's header fields. False, with writeError_ set, when the body's
  // decoder cannot be made.
  bool FinishHeadersLocked(int code);

  // The body's buffer and the room it holds in its budgets, on the engine thread.
  // (body_buffer.cc)
  //
  // Takes body bytes as libcurl delivers them: held up to the prefetch room before a reader
  // comes, up to the reader's cap after; the transfer pauses while it waits for a reader or for
  // room, and ends once the cap is reached.
  static std::size_t OnWrite(char* data, std::size_t size, std::size_t n, void* self) noexcept;

  // What OnWrite answers libcurl when the buffer could not grow: pause while waiting for room
  // (the same bytes come again once it is granted), else fail the transfer.
  std::size_t NotGrown(Grown g);

  // Takes room for a buffer of `target` bytes from both budgets if they have it now; nothing
  // is taken otherwise.
  bool TakeNowLocked(std::size_t target) noexcept;

  // Charges a buffer of `target` bytes: the request's own budget refuses at once (the transfer
  // fails with its refusal); the transport's budget may make the body wait for room.
  Grown ChargeLocked(std::size_t target) noexcept;

  // The room a waiting body asked for was granted: count it, give the transfer its own deadline
  // back and let libcurl deliver the bytes again. On the engine thread.
  void OnRoom(std::size_t granted);

  // OnWrite for a gzip body: the cap and the prefetch room count decoded bytes.
  std::size_t WriteDecodedLocked(std::unique_lock<std::mutex>& lock, std::string_view in) noexcept;

  // Decodes gzip input `in` into the held body as far as there is room: up to the reader's cap
  // while a reader collects (reaching it sets capped_), up to the prefetch room before. Returns
  // how much of `in` was used, or nullopt with writeError_ set.
  std::optional<std::size_t> DecodeLocked(std::string_view in) noexcept;

  // Decodes the input held for the reader, now that it collects. False with writeError_ set on
  // bad data.
  bool DecodePendingLocked() noexcept;

  // Makes room for `extra` more bytes. The buffer follows the body as it arrives: it doubles,
  // but never past the announced length (when the body is not decoded) or the reader's cap,
  // so an honest length ends in an exact fit. Room is charged to the budgets before it is
  // allocated. kFailed, with the transfer's error recorded, when a budget refuses or the
  // allocation fails: that fails this fetch and nothing else; kWaiting while the body waits
  // for room.
  Grown GrowLocked(std::size_t extra) noexcept;

  std::weak_ptr<Engine> engine_;
  std::shared_ptr<const DialCheck> dialCheck_;
  std::shared_ptr<const VerifyStore> verify_;
  Request request_;
  std::shared_ptr<CookieJar> jar_;
  const std::shared_ptr<budget::ByteBudget> shared_;  // the transport's; may be null
  const std::shared_ptr<budget::ByteBudget> own_;     // the request's; may be null
  // What the transfer itself costs, held against the transport's budget while the body lives.
  budget::Charge admitted_;
  SList headers_;
  SList resolve_;
  std::array<char, CURL_ERROR_SIZE> errbuf_{};

  std::mutex mu_;
  Phase phase_ = Phase::kRunning;
  bool headersDone_ = false;
  bool collecting_ = false;
  bool paused_ = false;
  bool capped_ = false;
  bool closed_ = false;
  bool connected_ = false;
  bool offersGzip_ = false;
  std::chrono::steady_clock::time_point started_;
  std::size_t limit_ = 0;
  int status_ = 0;
  std::int64_t contentLength_ = -1;
  std::vector<HeaderField> fields_;
  std::string buf_;
  // Set when the body is gzip that the client undoes; pendingIn_ holds compressed input taken
  // before a reader came and not yet decoded.
  std::optional<GzipDecoder> gzip_;
  std::string pendingIn_;
  std::optional<Error> error_;
  std::optional<Error> hookError_;
  std::optional<Error> writeError_;
  // Room the buffer holds in each budget; it follows the buffer's capacity.
  std::size_t sharedHeld_ = 0;
  std::size_t ownHeld_ = 0;
  // Set while the body waits for room in the transport's budget, with the ticket of its wait
  // (0 once granted or withdrawn).
  bool waitingRoom_ = false;
  budget::ByteBudget::Ticket ticket_ = 0;
  std::move_only_function<void()> waiter_;
  // Held by a waker until it is done with the waiter's executor; see WaitUntil.
  std::mutex wakeGate_;
};

}  // namespace platform::curl
