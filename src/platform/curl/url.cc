#include "platform/curl/url.h"

#include <curl/curl.h>

#include "platform/text/ascii.h"
#include "platform/url/url.h"

namespace platform::curl {

namespace {

// Schemes that libcurl cannot transfer still parse; RoundTrip is where everything but http and
// https is refused.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_PATH_AS_IS;

// True when the authority of an absolute URL text is followed by nothing or by a query or
// fragment, i.e. the URL was written without a path.
bool writtenWithoutPath(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//") return false;
  auto end = text.find_first_of("/?#", colon + 3);
  return end == std::string_view::npos || text[end] != '/';
}

bool hasScheme(std::string_view text) {
  if (text.empty() || !platform::text::IsAsciiAlpha(text[0])) return false;
  for (char c : text.substr(1)) {
    if (c == ':') return true;
    if (!platform::text::IsAsciiAlnum(c) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return false;
}

}  // namespace

void Url::Deleter::operator()(Curl_URL* h) const { curl_url_cleanup(h); }

std::expected<Url, Error> Url::Parse(std::string_view text) {
  Url u(curl_url());
  if (!u.h_) return std::unexpected(Error("out of memory"));
  // curl_url_set needs a terminated string, which a string_view does not promise.
  std::string s(text);
  CURLUcode rc = curl_url_set(u.h_.get(), CURLUPART_URL, s.c_str(), kParseFlags);
  if (rc != CURLUE_OK) {
    return std::unexpected(Error("parse \"" + s + "\": " + curl_url_strerror(rc)));
  }
  u.emptyPath_ = writtenWithoutPath(text);
  return u;
}

std::expected<Url, Error> Url::FromReading(const platform::url::Url& url) {
  const std::string text(url.String());
  auto fail = [&text](CURLUcode rc) {
    return std::unexpected(Error("parse \"" + text + "\": " + curl_url_strerror(rc)));
  };
  // Everything but the host is read from the text as Parse reads it, under a stand-in host, so
  // that escapes keep their case (libcurl lower-cases those of parts set one by one). The host
  // is then set as a part of its own.
  platform::url::Url rest = url;
  const std::string port = url.Port() ? ":" + std::string(*url.Port()) : "";
  if (!rest.SetHostAndPort("host.invalid" + port)) {
    return std::unexpected(Error("parse \"" + text + "\": cannot hold a host"));
  }
  std::string restText(rest.String());
  if (!url.HasScheme()) restText.insert(0, "http:");
  Url u(curl_url());
  if (!u.h_) return std::unexpected(Error("out of memory"));
  if (CURLUcode rc = curl_url_set(u.h_.get(), CURLUPART_URL, restText.c_str(), kParseFlags);
      rc != CURLUE_OK) {
    return fail(rc);
  }
  const std::string host(url.Host());
  if (CURLUcode rc = curl_url_set(u.h_.get(), CURLUPART_HOST, host.c_str(), 0); rc != CURLUE_OK) {
    return fail(rc);
  }
  u.emptyPath_ = url.Path().empty();
  return u;
}

std::expected<Url, Error> Url::Resolve(std::string_view reference) const {
  Url u = Clone();
  std::string s(reference);
  // libcurl resolves a relative text against the URL already held.
  CURLUcode rc = curl_url_set(u.h_.get(), CURLUPART_URL, s.c_str(), kParseFlags);
  if (rc != CURLUE_OK) {
    return std::unexpected(Error("parse \"" + s + "\": " + curl_url_strerror(rc)));
  }
  u.emptyPath_ = hasScheme(reference) && writtenWithoutPath(reference);
  return u;
}

Url Url::Clone() const {
  Url u(curl_url_dup(h_.get()));
  u.emptyPath_ = emptyPath_;
  return u;
}

// Any failure reads as nullopt, so callers cannot tell an absent part from an error. libcurl
// allocates the text, hence the copy and curl_free.
std::optional<std::string> Url::Part(int part) const {
  char* out = nullptr;
  CURLUcode rc = curl_url_get(h_.get(), static_cast<CURLUPart>(part), &out, 0);
  if (rc != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

std::string Url::Scheme() const { return Part(CURLUPART_SCHEME).value_or(""); }
std::string Url::Host() const { return Part(CURLUPART_HOST).value_or(""); }

std::string Url::Hostname() const {
  std::string host = Host();
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    // libcurl keeps the zone apart from the host: "[fe80::1]" with zone "eth0" gives
    // "fe80::1%eth0".
    if (auto zone = Part(CURLUPART_ZONEID)) {
      host += '%';
      host += *zone;
    }
  }
  return host;
}

std::optional<std::string> Url::Port() const { return Part(CURLUPART_PORT); }
std::optional<std::string> Url::User() const { return Part(CURLUPART_USER); }
std::optional<std::string> Url::Password() const { return Part(CURLUPART_PASSWORD); }
std::string Url::Path() const { return Part(CURLUPART_PATH).value_or("/"); }
std::optional<std::string> Url::Query() const { return Part(CURLUPART_QUERY); }
std::optional<std::string> Url::Fragment() const { return Part(CURLUPART_FRAGMENT); }

// Port, path and `emptyPath_` stay as they were.
std::expected<void, Error> Url::SetHost(std::string_view host) {
  std::string s(host);
  CURLUcode rc = curl_url_set(h_.get(), CURLUPART_HOST, s.c_str(), 0);
  if (rc != CURLUE_OK) {
    return std::unexpected(Error("invalid host \"" + s + "\": " + curl_url_strerror(rc)));
  }
  return {};
}

std::string Url::String(bool redact) const {
  std::string out = Scheme() + "://";
  auto user = User();
  auto password = Password();
  if (user || password) {
    out += user.value_or("");
    if (password) out += ":" + (redact ? std::string("***") : *password);
    out += "@";
  }
  std::string host = Host();
  // Inside a URL the '%' before a zone is itself encoded, and the zone belongs within the
  // brackets: "[fe80::1]" with "eth0" becomes "[fe80::1%25eth0]".
  if (auto zone = Part(CURLUPART_ZONEID); zone && host.size() >= 2 && host.back() == ']') {
    host.pop_back();
    host += "%25";
    host += *zone;
    host += ']';
  }
  out += host;
  if (auto port = Port()) out += ":" + *port;
  std::string path = Path();
  if (!(emptyPath_ && path == "/")) out += path;
  if (auto query = Query()) out += "?" + *query;
  if (auto fragment = Fragment()) out += "#" + *fragment;
  return out;
}

}  // namespace platform::curl
