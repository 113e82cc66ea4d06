#include "platform/url/url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <exception>
#include <utility>

namespace platform::url {

struct Url::Impl {
  boost::urls::url u;
};

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool validScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// pchar without pct-encoded: unreserved / sub-delims / ":" / "@".
bool isPchar(char c) {
  static constexpr std::string_view kMarks = "-._~!$&'()*+,;=:@";
  return isAlpha(c) || isDigit(c) || (c != '\0' && kMarks.find(c) != std::string_view::npos);
}

// Appends `part` to `out`, percent-encoding every byte that the component cannot hold as it is.
// `query` admits "?" besides the path's characters; an escape already present is kept.
void appendEncoded(std::string& out, std::string_view part, bool query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '%' && i + 2 < part.size() && isHex(part[i + 1]) && isHex(part[i + 2])) {
      out += c;
    } else if (isPchar(c) || c == '/' || (query && c == '?')) {
      out += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
}

// The text as a browser would hand it to the URL grammar: outer blanks and control bytes
// dropped, tabs and line breaks removed, the scheme lower-cased, and the path, query and
// fragment percent-encoded where they hold bytes that RFC 3986 does not allow. The authority
// is left as written, so that a malformed host still fails to parse.
std::string prepare(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }
  std::string_view rest = s;

  std::string out;
  out.reserve(s.size() + 16);
  const std::size_t colon = rest.find_first_of(":/?#");
  if (colon != std::string_view::npos && rest[colon] == ':' && validScheme(rest.substr(0, colon))) {
    for (char c : rest.substr(0, colon)) out += lower(c);
    out += ':';
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with("//")) {
    const std::size_t end = rest.find_first_of("/?#", 2);
    const std::size_t n = end == std::string_view::npos ? rest.size() : end;
    out += rest.substr(0, n);
    rest.remove_prefix(n);
  }
  const std::size_t hash = rest.find('#');
  const std::string_view beforeFragment = rest.substr(0, hash);
  const std::size_t question = beforeFragment.find('?');
  appendEncoded(out, beforeFragment.substr(0, question), false);
  if (question != std::string_view::npos) {
    out += '?';
    appendEncoded(out, beforeFragment.substr(question + 1), true);
  }
  if (hash != std::string_view::npos) {
    out += '#';
    appendEncoded(out, rest.substr(hash + 1), true);
  }
  return out;
}

// RFC 3986 port = *DIGIT; Boost.URL 1.81 lets other characters through.
bool validPort(std::string_view port) {
  for (char c : port) {
    if (!isDigit(c)) return false;
  }
  return true;
}

Error parseError(std::string_view text, std::string_view reason) {
  std::string m = "parse \"";
  m += text;
  m += "\": ";
  m += reason;
  return Error(std::move(m));
}

// The five components of RFC 3986 section 5.2, encoded; a null optional is an absent part.
struct Parts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// RFC 3986 section 5.3, made safe for paths that the grammar would misread: without an
// authority, a path beginning with "//" gets "/." in front; without a scheme, a first segment
// with a ":" gets "./" in front.
std::string recompose(const Parts& p) {
  std::string s;
  if (p.scheme) {
    s += *p.scheme;
    s += ':';
  }
  if (p.authority) {
    s += "//";
    s += *p.authority;
  } else if (p.path.starts_with("//")) {
    s += "/.";
  } else if (!p.scheme && p.path.substr(0, p.path.find('/')).find(':') != std::string::npos) {
    s += "./";
  }
  s += p.path;
  if (p.query) {
    s += '?';
    s += *p.query;
  }
  if (p.fragment) {
    s += '#';
    s += *p.fragment;
  }
  return s;
}

std::string mergePaths(const boost::urls::url& base, std::string_view refPath) {
  const std::string_view basePath = base.encoded_path();
  if (base.has_authority() && basePath.empty()) return "/" + std::string(refPath);
  const std::size_t slash = basePath.rfind('/');
  std::string merged(slash == std::string_view::npos ? std::string_view{}
                                                     : basePath.substr(0, slash + 1));
  merged += refPath;
  return merged;
}

std::optional<std::string> opt(bool present, std::string_view value) {
  if (!present) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  // Drops the last segment of `out` and its preceding "/", if any.
  auto dropLast = [&out] {
    const std::size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      out += '/';
      break;
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      dropLast();
    } else if (in == "/..") {
      dropLast();
      out += '/';
      break;
    } else if (in == "." || in == "..") {
      break;
    } else {
      std::size_t end = in.find('/', in.front() == '/' ? 1 : 0);
      if (end == std::string_view::npos) end = in.size();
      out += in.substr(0, end);
      in.remove_prefix(end);
    }
  }
  return out;
}

Url::Url() : impl_(std::make_unique<Impl>()) {}
Url::Url(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Url::Url(const Url& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
Url::Url(Url&& other) noexcept = default;
Url& Url::operator=(const Url& other) {
  if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}
Url& Url::operator=(Url&& other) noexcept = default;
Url::~Url() = default;

std::expected<Url, Error> Url::Parse(std::string_view text) {
  const std::string prepared = prepare(text);
  const auto parsed = boost::urls::parse_uri_reference(prepared);
  if (!parsed) return std::unexpected(parseError(text, parsed.error().message()));
  // Boost.URL 1.81 reads "h:8x/" as port "8" and path "x/"; RFC 3986 has no such URL.
  const std::string_view path = parsed->encoded_path();
  if ((parsed->has_port() && !validPort(parsed->port())) ||
      (parsed->has_authority() && !path.empty() && !path.starts_with('/'))) {
    return std::unexpected(
        parseError(text, "invalid port in \"" + std::string(parsed->encoded_authority()) +
                             std::string(path.substr(0, path.find('/'))) + "\""));
  }
  try {
    return Url(std::make_unique<Impl>(Impl{boost::urls::url(*parsed)}));
  } catch (const std::exception& e) {
    return std::unexpected(parseError(text, e.what()));
  }
}

std::expected<Url, Error> Url::Resolve(const Url& ref) const {
  const boost::urls::url& b = impl_->u;
  const boost::urls::url& r = ref.impl_->u;
  if (!r.has_scheme() && !b.has_scheme()) {
    return std::unexpected(Error("resolve \"" + std::string(r.buffer()) + "\": base URL \"" +
                                 std::string(b.buffer()) + "\" has no scheme"));
  }
  Parts t;
  if (r.has_scheme()) {
    t.scheme = std::string(r.scheme());
    t.authority = opt(r.has_authority(), r.encoded_authority());
    t.path = RemoveDotSegments(r.encoded_path());
    t.query = opt(r.has_query(), r.encoded_query());
  } else {
    if (r.has_authority()) {
      t.authority = std::string(r.encoded_authority());
      t.path = RemoveDotSegments(r.encoded_path());
      t.query = opt(r.has_query(), r.encoded_query());
    } else {
      if (r.encoded_path().empty()) {
        t.path = std::string(b.encoded_path());
        t.query =
            r.has_query() ? opt(true, r.encoded_query()) : opt(b.has_query(), b.encoded_query());
      } else {
        t.path =
            RemoveDotSegments(r.encoded_path().starts_with('/') ? std::string(r.encoded_path())
                                                                : mergePaths(b, r.encoded_path()));
        t.query = opt(r.has_query(), r.encoded_query());
      }
      t.authority = opt(b.has_authority(), b.encoded_authority());
    }
    t.scheme = std::string(b.scheme());
  }
  t.fragment = opt(r.has_fragment(), r.encoded_fragment());

  const std::string text = recompose(t);
  const auto parsed = boost::urls::parse_uri_reference(text);
  // Every part came from a valid URL and recompose keeps the grammar's reading of them.
  if (!parsed) return std::unexpected(parseError(text, parsed.error().message()));
  try {
    return Url(std::make_unique<Impl>(Impl{boost::urls::url(*parsed)}));
  } catch (const std::exception& e) {
    return std::unexpected(parseError(text, e.what()));
  }
}

bool Url::HasScheme() const { return impl_->u.has_scheme(); }
std::string_view Url::Scheme() const { return impl_->u.scheme(); }
bool Url::HasAuthority() const { return impl_->u.has_authority(); }
std::optional<std::string_view> Url::UserInfo() const {
  if (!impl_->u.has_userinfo()) return std::nullopt;
  return std::string_view(impl_->u.encoded_userinfo());
}
std::string_view Url::Host() const { return impl_->u.encoded_host(); }
std::optional<std::string_view> Url::Port() const {
  if (!impl_->u.has_port()) return std::nullopt;
  return std::string_view(impl_->u.port());
}
std::string_view Url::HostAndPort() const { return impl_->u.encoded_host_and_port(); }
std::string_view Url::Path() const { return impl_->u.encoded_path(); }
std::optional<std::string_view> Url::Query() const {
  if (!impl_->u.has_query()) return std::nullopt;
  return std::string_view(impl_->u.encoded_query());
}
std::optional<std::string_view> Url::Fragment() const {
  if (!impl_->u.has_fragment()) return std::nullopt;
  return std::string_view(impl_->u.encoded_fragment());
}
std::string_view Url::String() const { return impl_->u.buffer(); }

std::expected<void, Error> Url::SetScheme(std::string_view scheme) {
  if (!validScheme(scheme)) {
    return std::unexpected(Error("invalid scheme \"" + std::string(scheme) + "\""));
  }
  std::string lowered;
  for (char c : scheme) lowered += lower(c);
  try {
    impl_->u.set_scheme(lowered);
  } catch (const std::exception& e) {
    return std::unexpected(Error(std::string("set scheme: ") + e.what()));
  }
  return {};
}

std::expected<void, Error> Url::SetHostAndPort(std::string_view hostAndPort) {
  const auto authority = boost::urls::parse_authority(hostAndPort);
  if (!authority || authority->has_userinfo() ||
      (authority->has_port() && !validPort(authority->port()))) {
    return std::unexpected(Error("invalid host \"" + std::string(hostAndPort) + "\""));
  }
  const std::string_view path = impl_->u.encoded_path();
  if (!impl_->u.has_authority() && !path.empty() && !path.starts_with('/')) {
    return std::unexpected(Error("cannot give \"" + std::string(impl_->u.buffer()) +
                                 "\" a host: its path is not absolute"));
  }
  try {
    boost::urls::url next = impl_->u;
    next.set_encoded_host(authority->encoded_host());
    if (authority->has_port()) {
      next.set_port(authority->port());
    } else {
      next.remove_port();
    }
    impl_->u = std::move(next);
  } catch (const std::exception& e) {
    return std::unexpected(Error(std::string("set host: ") + e.what()));
  }
  return {};
}

void Url::RemoveUserInfo() { impl_->u.remove_userinfo(); }

void Url::SetPath(std::string_view path) { impl_->u.set_path(path); }

}  // namespace platform::url
