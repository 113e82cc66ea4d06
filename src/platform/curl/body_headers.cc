#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <charconv>
#include <cstring>
#include <new>

#include "platform/curl/body_internal.h"
#include "platform/curl/verify_store.h"
#include "platform/net/ip.h"
#include "platform/text/ascii.h"

namespace platform::curl {

namespace {

// The dialled address as "ip:port", or "[ip%zone]:port" for IPv6.
std::string formatSockaddr(const curl_sockaddr& a) {
  if (a.family == AF_INET && a.addrlen >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a.addr);
    std::array<std::uint8_t, 4> b;
    std::memcpy(b.data(), &in->sin_addr, 4);
    return net::Addr::From4(b).String() + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (a.family == AF_INET6 && a.addrlen >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.addr);
    std::array<std::uint8_t, 16> b;
    std::memcpy(b.data(), &in6->sin6_addr, 16);
    std::string host = net::Addr::From16(b).String();
    if (in6->sin6_scope_id != 0) {
      char name[IF_NAMESIZE];
      host += "%";
      host += if_indextoname(in6->sin6_scope_id, name) != nullptr
                  ? std::string(name)
                  : std::to_string(in6->sin6_scope_id);
    }
    return "[" + host + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return "address family " + std::to_string(a.family);
}

}  // namespace

int Body::OnConnected(void* self, char*, char*, int, int) noexcept {
  auto* b = static_cast<Body*>(self);
  std::lock_guard lock(b->mu_);
  b->connected_ = true;
  return CURL_PREREQFUNC_OK;
}

CURLcode Body::OnSslContext(CURL*, void* sslContext, void* store) noexcept {
  static_cast<const VerifyStore*>(store)->InstallIn(static_cast<SSL_CTX*>(sslContext));
  return CURLE_OK;
}

curl_socket_t Body::OnOpenSocket(void* self, curlsocktype type, curl_sockaddr* a) noexcept {
  try {
    return OpenSocket(static_cast<Body*>(self), type, a);
  } catch (const std::bad_alloc&) {
    return CURL_SOCKET_BAD;
  }
}

curl_socket_t Body::OpenSocket(Body* b, curlsocktype, curl_sockaddr* a) {
  std::string address = formatSockaddr(*a);
  auto allowed = *b->dialCheck_ ? (*b->dialCheck_)(address) : std::expected<void, Error>();
  if (!allowed) {
    std::lock_guard lock(b->mu_);
    // The dialer reports the first refusal when no address could be reached.
    if (!b->hookError_) b->hookError_ = Error::Wrap("dial tcp " + address, allowed.error());
    return CURL_SOCKET_BAD;
  }
  return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

std::size_t Body::OnHeader(char* data, std::size_t size, std::size_t n, void* self) noexcept {
  try {
    return Header(static_cast<Body*>(self), std::string_view(data, size * n));
  } catch (const std::bad_alloc&) {
    static_cast<Body*>(self)->FailWrite();
    return 0;
  }
}

std::size_t Body::Header(Body* b, std::string_view line) {
  const std::size_t len = line.size();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::unique_lock lock(b->mu_);
  if (b->headersDone_) return len;  // trailers
  if (line.starts_with("HTTP/")) {
    b->fields_.clear();
    return len;
  }
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(b->easy(), CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) {
      b->fields_.clear();  // an interim response; the final one follows
      return len;
    }
    const bool ok = b->FinishHeadersLocked(static_cast<int>(code));
    b->WakeLocked(lock);
    return ok ? len : 0;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !b->fields_.empty()) {
    b->fields_.back().value += " ";
    b->fields_.back().value += text::TrimAsciiBlank(line);
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  b->fields_.push_back({std::string(text::TrimAsciiBlank(line.substr(0, colon))),
                        std::string(text::TrimAsciiBlank(line.substr(colon + 1)))});
  return len;
}

void Body::FailWrite() noexcept {
  std::lock_guard lock(mu_);
  if (!writeError_) writeError_.emplace(kOutOfMemory);
}

bool Body::FinishHeadersLocked(int code) {
  headersDone_ = true;
  status_ = code;
  bool chunked = false;
  int codings = 0;
  bool gzip = false;
  std::optional<std::int64_t> length;
  bool lengthValid = true;
  for (const auto& f : fields_) {
    if (platform::text::EqualFoldAscii(f.name, "Content-Encoding")) {
      ++codings;
      gzip = platform::text::EqualFoldAscii(f.value, "gzip");
    }
    if (platform::text::EqualFoldAscii(f.name, "Transfer-Encoding") &&
        f.value.find("chunked") != std::string::npos) {
      chunked = true;
    }
    if (platform::text::EqualFoldAscii(f.name, "Content-Length")) {
      std::int64_t v = -1;
      auto [end, ec] = std::from_chars(f.value.data(), f.value.data() + f.value.size(), v);
      if (ec != std::errc() || end != f.value.data() + f.value.size() || v < 0 ||
          (length && *length != v)) {
        lengthValid = false;
      } else {
        length = v;
      }
    }
  }
  if (code == 204 || code == 304) {
    contentLength_ = 0;
  } else if (offersGzip_ && codings == 1 && gzip) {
    // The coding that was offered is undone; any other (several codings, one not asked for,
    // a misconfigured server's charset name) reaches the caller as it came, with its length.
    auto decoder = GzipDecoder::Make();
    if (!decoder) {
      if (!writeError_) writeError_ = decoder.error();
      return false;
    }
    gzip_.emplace(std::move(*decoder));
    // The body is delivered decompressed; the announced length and coding no longer apply.
    std::erase_if(fields_, [](const HeaderField& f) {
      return platform::text::EqualFoldAscii(f.name, "Content-Encoding") ||
             platform::text::EqualFoldAscii(f.name, "Content-Length");
    });
    contentLength_ = -1;
  } else if (!chunked && length && lengthValid) {
    contentLength_ = *length;
    // A body that fits the prefetch room is held whole: size the buffer once, if its
    // budgets have the room now (else it grows, and is charged, as it arrives).
    if (contentLength_ <= static_cast<std::int64_t>(kPrefetch) &&
        TakeNowLocked(static_cast<std::size_t>(contentLength_))) {
      buf_.reserve(static_cast<std::size_t>(contentLength_));
    }
  }
  return true;
}

}  // namespace platform::curl
