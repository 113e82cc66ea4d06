#include "support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <thread>

#include "platform/text/ascii.h"

namespace test_support {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// What framing needs from a response head. content_length stays unset when the field is absent or
// does not parse.
struct Head {
  std::size_t size = 0;  // through the blank line
  int status = 0;
  std::optional<std::size_t> content_length;
};

// Parses the head at the start of `data`; nullopt until the blank line has arrived.
std::optional<Head> ParseHead(std::string_view data, Response* out) {
  auto end = data.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  Head head;
  head.size = end + 4;
  // Keeps the line end of the last line but drops the blank line, so every line here ends in CRLF
  // and the searches below always find one. For "HTTP/1.1 204 No Content" without fields, only the
  // status line is left and the header loop does not run.
  std::string_view lines = data.substr(0, end + 2);
  auto eol = lines.find("\r\n");
  std::string_view status_line = lines.substr(0, eol);
  lines.remove_prefix(eol + 2);
  auto sp1 = status_line.find(' ');
  std::string_view version = status_line.substr(0, sp1);
  std::string_view rest = sp1 == std::string_view::npos ? "" : status_line.substr(sp1 + 1);
  auto sp2 = rest.find(' ');
  std::string_view code = rest.substr(0, sp2);
  // Leaves the status at 0 when the code is missing or does not start as a number.
  std::from_chars(code.data(), code.data() + code.size(), head.status);
  if (out != nullptr) {
    out->version = version;
    out->status = head.status;
    out->reason = sp2 == std::string_view::npos ? "" : rest.substr(sp2 + 1);
  }
  while (!lines.empty()) {
    eol = lines.find("\r\n");
    std::string_view line = lines.substr(0, eol);
    lines.remove_prefix(eol + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = Trim(line.substr(colon + 1));
    if (platform::text::EqualFoldAscii(name, "Content-Length")) {
      std::size_t n = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // When the field is repeated, the last value that parses counts.
      if (ec == std::errc()) head.content_length = n;
    }
    if (out != nullptr) out->header.Add(name, value);
  }
  return head;
}

bool HasBody(int status, bool head) {
  // A status of 0, from a line that did not parse, counts as having a body.
  return !head && !(status / 100 == 1 || status == 204 || status == 304);
}

// The size of the complete response at the start of `data`, or nullopt.
std::optional<std::size_t> CompleteResponseSize(std::string_view data, bool head_request) {
  auto head = ParseHead(data, nullptr);
  if (!head) return std::nullopt;
  if (!HasBody(head->status, head_request)) return head->size;
  if (!head->content_length) return std::nullopt;  // ends only when the server closes
  // With a head of 40 bytes and a length of 5, 44 bytes are still incomplete and 45 are enough.
  std::size_t total = head->size + *head->content_length;
  if (data.size() < total) return std::nullopt;
  return total;
}

}  // namespace

RawConnection::RawConnection(unsigned short port, std::chrono::milliseconds timeout)
    : RawConnection("127.0.0.1", port, timeout) {}

RawConnection::RawConnection(std::string_view address, unsigned short port,
                             std::chrono::milliseconds timeout)
    : timeout_(timeout) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const std::string text(address);
  if (auto* in = reinterpret_cast<sockaddr_in*>(&storage);
      ::inet_pton(AF_INET, text.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    length = sizeof *in;
  } else if (auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
             ::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    length = sizeof *in6;
  } else {
    return;
  }
  int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::Send(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a connection closed by the server come back as an error instead of a
    // SIGPIPE that would end the test process. A send may take only part of the bytes, hence the
    // loop.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawConnection::ReadSome(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0 || closed_) return false;
  for (;;) {
    // Worked out anew on each round, so that interrupted calls do not extend the wait. The cast
    // truncates: less than one millisecond left counts as time-out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[16384];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of stream and errors such as a reset both mark the connection closed, while a time-out
      // leaves the flag false. WaitForClose relies on that difference.
      closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

std::string RawConnection::ReadResponses(int count, bool head) {
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  for (;;) {
    // Every round counts again from the front of the buffer, because nothing is removed from it
    // until the call returns.
    std::size_t offset = 0;
    int complete = 0;
    while (complete < count) {
      auto size = CompleteResponseSize(std::string_view(buffer_).substr(offset), head);
      if (!size) break;
      offset += *size;
      ++complete;
    }
    if (complete == count || !ReadSome(deadline)) {
      // On giving up, the incomplete rest is handed over as well: asked for two responses, with
      // one of 45 bytes and 10 bytes of the next received, the call returns 55 bytes. A response
      // that ends only at the close also comes back this way.
      if (complete < count) offset = buffer_.size();
      std::string out = buffer_.substr(0, offset);
      buffer_.erase(0, offset);
      return out;
    }
  }
}

std::string RawConnection::ReadUntilClose() {
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  while (ReadSome(deadline)) {
  }
  // The exchange leaves the buffer empty, so no byte is returned twice.
  return std::exchange(buffer_, {});
}

bool RawConnection::WaitForClose() {
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  while (ReadSome(deadline)) {
  }
  return closed_;
}

SlowReader::SlowReader(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Set before connecting, so that the advertised window stays small.
  int size = 64 << 10;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

SlowReader::~SlowReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool SlowReader::Send(std::string_view bytes) {
  // Makes a single attempt: a partial send is reported as false.
  return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(bytes.size());
}

std::string SlowReader::ReadUntilClose(std::size_t chunk, std::chrono::milliseconds pause,
                                       std::chrono::milliseconds timeout) {
  std::string out;
  std::string buf(chunk, '\0');
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    // Waits in slices of 100 ms so that the deadline is checked again even when nothing arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    out.append(buf, 0, static_cast<std::size_t>(n));
    // Sets the pace: a chunk of 1024 bytes and a pause of 10 ms read at most about 100 KiB per
    // second.
    std::this_thread::sleep_for(pause);  // the slowness is the point
  }
  return out;
}

std::string RawExchange(unsigned short port, std::string_view request_bytes, int responses) {
  RawConnection conn(port);
  if (!conn.Send(request_bytes)) return {};
  if (responses > 0) return conn.ReadResponses(responses);
  return conn.ReadUntilClose();
}

std::vector<Response> ParseResponses(std::string_view raw, bool head_request) {
  std::vector<Response> out;
  while (!raw.empty()) {
    Response r;
    auto head = ParseHead(raw, &r);
    // Trailing bytes without a complete head are dropped.
    if (!head) break;
    raw.remove_prefix(head->size);
    if (HasBody(head->status, head_request)) {
      // The minimum keeps a body that was cut short within the bytes at hand. Without a length the
      // body takes everything left, so such a response is the last one.
      std::size_t n =
          head->content_length ? std::min(*head->content_length, raw.size()) : raw.size();
      r.body = raw.substr(0, n);
      raw.remove_prefix(n);
    }
    out.push_back(std::move(r));
  }
  return out;
}

Response HttpRequest(unsigned short port, std::string_view method, std::string_view target,
                     const Fields& headers, std::string_view body) {
  std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  bool has_host = false;
  bool has_connection = false;
  bool has_length = false;
  for (const auto& [name, value] : headers) {
    has_host = has_host || platform::text::EqualFoldAscii(name, "Host");
    has_connection = has_connection || platform::text::EqualFoldAscii(name, "Connection");
    // A caller that sets Transfer-Encoding has framed the body itself, so no Content-Length is
    // added to it.
    has_length = has_length || platform::text::EqualFoldAscii(name, "Content-Length") ||
                 platform::text::EqualFoldAscii(name, "Transfer-Encoding");
  }
  if (!has_host) request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  if (!has_connection) request += "Connection: close\r\n";
  if (!has_length && !body.empty()) {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n";
  request += body;

  RawConnection conn(port);
  if (!conn.Send(request)) return {};
  // Both calls must know about HEAD: its answer may carry a Content-Length with no body behind it,
  // and the read would otherwise wait for those bytes until the close or the time-out.
  std::string raw = conn.ReadResponses(1, method == "HEAD");
  auto responses = ParseResponses(raw, method == "HEAD");
  if (responses.empty()) return {};
  return std::move(responses.front());
}

Response HttpGet(unsigned short port, std::string_view target, const Fields& extra_headers) {
  return HttpRequest(port, "GET", target, extra_headers);
}

}  // namespace test_support
