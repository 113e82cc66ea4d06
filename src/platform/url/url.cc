#include "platform/url/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace platform::url {

namespace {

using text::AsciiHexValue;
using text::IsAsciiAlpha;
using text::IsAsciiDigit;
using text::IsAsciiHexDigit;

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool validScheme(std::string_view s) {
  if (s.empty() || !IsAsciiAlpha(s[0])) return false;
  for (char c : s) {
    if (!text::IsAsciiAlnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool isUnreserved(char c) {
  return text::IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// sub-delims = "!" / "$" / "&" / "'" / "(" / ")" / "*" / "+" / "," / ";" / "="
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// pchar without pct-encoded: unreserved / sub-delims / ":" / "@".
bool isPchar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

// Appends `part` to `out`, percent-encoding every byte for which `allowed` is false; an escape
// already present is kept.
template <typename Allowed>
void appendEncoded(std::string& out, std::string_view part, Allowed allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Bytes kept as they are go out in runs; `plain` is where the current run starts.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if ((c == '%' && i + 2 < part.size() && IsAsciiHexDigit(part[i + 1]) &&
         IsAsciiHexDigit(part[i + 2])) ||
        (c != '%' && allowed(c))) {
      continue;
    }
    out.append(part.substr(plain, i - plain));
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
    plain = i + 1;
  }
  out.append(part.substr(plain));
}

// Square brackets are kept where they stand after the host, as browsers keep them: servers
// take them as written, and an IPv6 URL carried in a path or query stays readable.
bool isBracket(char c) { return c == '[' || c == ']'; }

// '?' and '#' are not allowed through, so a path can never spill into the query or fragment when
// the text is read again.
std::string encodePath(std::string_view part) {
  std::string out;
  appendEncoded(out, part, [](char c) { return isPchar(c) || c == '/' || isBracket(c); });
  return out;
}

// Serves the fragment as well: a second '#' there is encoded, so "#a#b" holds "a%23b".
std::string encodeQuery(std::string_view part) {
  std::string out;
  appendEncoded(out, part,
                [](char c) { return isPchar(c) || c == '/' || c == '?' || isBracket(c); });
  return out;
}

// '@' is encoded, so "a@b@host" holds the user information "a%40b" and the text has a single "@"
// before the host.
std::string encodeUserInfo(std::string_view part) {
  std::string out;
  appendEncoded(out, part, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; });
  return out;
}

// A character that a host name may hold as it is: an unreserved character, a sub-delimiter or
// a byte of a non-ASCII character.
bool isNameByte(char c) {
  return isUnreserved(c) || isSubDelim(c) || static_cast<unsigned char>(c) >= 0x80;
}

// `host` keeps the brackets of an IPv6 literal. `port` is absent for "h" but present and empty for
// "h:".
struct HostAndPortParts {
  std::string host;
  std::optional<std::string> port;
};

// Reads "host[:port]" as an authority holds it. The reason on failure names what is wrong.
std::expected<HostAndPortParts, std::string> readHostAndPort(std::string_view text) {
  HostAndPortParts out;
  std::string_view rest;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::unexpected("Bad hostname");
    const std::string literal(text.substr(1, close - 1));
    in6_addr addr;
    // inet_pton stops at a NUL, so a literal holding one would pass on its first part alone.
    if (literal.find('\0') != std::string::npos ||
        inet_pton(AF_INET6, literal.c_str(), &addr) != 1) {
      return std::unexpected("Bad hostname");
    }
    out.host = std::string(text.substr(0, close + 1));
    rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::unexpected("Bad hostname");
  } else {
    const std::size_t colon = text.find(':');
    const std::string_view written = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    out.host.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      const char c = written[i];
      if (c == '%') {
        if (i + 2 >= written.size() || !IsAsciiHexDigit(written[i + 1]) ||
            !IsAsciiHexDigit(written[i + 2])) {
          return std::unexpected("Bad hostname");
        }
        const char decoded =
            static_cast<char>(AsciiHexValue(written[i + 1]) * 16 + AsciiHexValue(written[i + 2]));
        // An escape may spell a name's character, never a delimiter or a control byte.
        if (!isNameByte(decoded)) return std::unexpected("Bad hostname");
        out.host += decoded;
        i += 2;
      } else if (isNameByte(c)) {
        out.host += c;
      } else {
        return std::unexpected("Bad hostname");
      }
    }
    if (!text::IsValidUtf8(out.host)) return std::unexpected("Bad hostname");
  }
  if (!rest.empty()) {
    const std::string_view port = rest.substr(1);
    for (char c : port) {
      if (!IsAsciiDigit(c)) return std::unexpected("invalid port in \"" + std::string(text) + "\"");
    }
    out.port = std::string(port);
  }
  return out;
}

// The first "/", "?" or "#" (and ":" when `colon`) at or after `from`, or npos. A loop of its
// own: find_first_of looks each byte up in the set with a call of its own.
std::size_t findDelimiter(std::string_view s, std::size_t from, bool colon) {
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '/' || c == '?' || c == '#' || (colon && c == ':')) return i;
  }
  return std::string_view::npos;
}

Error parseError(std::string_view text, std::string_view reason) {
  std::string m = "parse \"";
  m += text;
  m += "\": ";
  m += reason;
  return Error(std::move(m));
}

// The text as a browser would hand it to the URL grammar: outer blanks and control bytes
// dropped, tabs and line breaks removed.
// `text` itself when it holds none of those, else a copy in `storage` without them.
std::string_view clean(std::string_view text, std::string& storage) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  if (text.find('\t') == std::string_view::npos && text.find('\n') == std::string_view::npos &&
      text.find('\r') == std::string_view::npos) {
    return text;
  }
  storage.assign(text);
  std::erase_if(storage, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  return storage;
}

// The reference replaces whatever follows the last "/" of the base path: "/a/b" with "c" gives
// "/a/c". Without a "/" in the base path nothing of it remains.
std::string mergePaths(const Url& base, std::string_view refPath) {
  const std::string_view basePath = base.Path();
  if (base.HasAuthority() && basePath.empty()) return "/" + std::string(refPath);
  const std::size_t slash = basePath.rfind('/');
  std::string merged(slash == std::string_view::npos ? std::string_view{}
                                                     : basePath.substr(0, slash + 1));
  merged += refPath;
  return merged;
}

}  // namespace

// Moves one segment at a time from `in` to `out`, and ".." takes the last one back. For
// "/a/b/../c", `out` goes "/a", "/a/b", "/a", "/a/c".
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
      // Leaves the second "/" to begin the next segment; "/../" below gives up three of its four
      // bytes for the same reason.
      in.remove_prefix(2);
    } else if (in == "/.") {
      out += '/';
      break;
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      dropLast();
    } else if (in == "/..") {
      dropLast();
      // A trailing dot segment names a directory, so the slash is put back: "/a/b/.." gives "/a/".
      out += '/';
      break;
    } else if (in == "." || in == "..") {
      break;
    } else {
      // The search skips a leading "/", which belongs to this segment. Starting at 0 would find
      // that slash, take nothing and loop forever.
      std::size_t end = in.find('/', in.front() == '/' ? 1 : 0);
      if (end == std::string_view::npos) end = in.size();
      out += in.substr(0, end);
      in.remove_prefix(end);
    }
  }
  return out;
}

std::expected<Url, Error> Url::Parse(std::string_view text) {
  std::string cleaned;
  std::string_view rest = clean(text, cleaned);
  Url u;

  const std::size_t colon = findDelimiter(rest, 0, true);
  if (colon != std::string_view::npos && rest[colon] == ':' && validScheme(rest.substr(0, colon))) {
    u.scheme_ = text::AsciiLower(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with("//")) {
    const std::size_t end = std::min(findDelimiter(rest, 2, false), rest.size());
    std::string_view authority = rest.substr(2, end - 2);
    rest.remove_prefix(end);
    // The last "@" ends the user information: a host never holds one.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.userInfo_ = encodeUserInfo(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    auto hostAndPort = readHostAndPort(authority);
    if (!hostAndPort) return std::unexpected(parseError(text, hostAndPort.error()));
    u.hasAuthority_ = true;
    u.host_ = std::move(hostAndPort->host);
    u.port_ = std::move(hostAndPort->port);
  }

  const std::size_t hash = rest.find('#');
  const std::string_view beforeFragment = rest.substr(0, hash);
  const std::size_t question = beforeFragment.find('?');
  u.path_ = encodePath(beforeFragment.substr(0, question));
  if (question != std::string_view::npos) {
    u.query_ = encodeQuery(beforeFragment.substr(question + 1));
  }
  if (hash != std::string_view::npos) u.fragment_ = encodeQuery(rest.substr(hash + 1));

  // "a:b" would read as a scheme: a relative reference cannot begin with such a segment.
  if (!u.scheme_ && !u.hasAuthority_ &&
      u.path_.substr(0, u.path_.find('/')).find(':') != std::string::npos) {
    return std::unexpected(parseError(text, "colon in the first segment of a relative path"));
  }
  u.recompose();
  return u;
}

std::expected<Url, Error> Url::Resolve(const Url& r) const {
  const Url& b = *this;
  if (!r.HasScheme() && !b.HasScheme()) {
    return std::unexpected(Error("resolve \"" + std::string(r.String()) + "\": base URL \"" +
                                 std::string(b.String()) + "\" has no scheme"));
  }
  Url t;
  auto takeAuthority = [&t](const Url& from) {
    t.hasAuthority_ = from.hasAuthority_;
    t.userInfo_ = from.userInfo_;
    t.host_ = from.host_;
    t.port_ = from.port_;
  };
  if (r.HasScheme()) {
    t.scheme_ = r.scheme_;
    takeAuthority(r);
    t.path_ = RemoveDotSegments(r.path_);
    t.query_ = r.query_;
  } else {
    if (r.HasAuthority()) {
      takeAuthority(r);
      t.path_ = RemoveDotSegments(r.path_);
      t.query_ = r.query_;
    } else {
      if (r.path_.empty()) {
        t.path_ = b.path_;
        // Presence decides, not content: a bare "?" has an empty query and so drops the base's,
        // while "#f" keeps it.
        t.query_ = r.query_ ? r.query_ : b.query_;
      } else {
        // Merging comes before dot removal so that ".." can climb through the base: "/a/b/c" with
        // "../d" becomes "/a/b/../d", then "/a/d".
        t.path_ = RemoveDotSegments(r.path_.starts_with('/') ? r.path_ : mergePaths(b, r.path_));
        t.query_ = r.query_;
      }
      takeAuthority(b);
    }
    t.scheme_ = b.scheme_;
  }
  // The base's fragment is never inherited, even by an empty reference.
  t.fragment_ = r.fragment_;
  t.recompose();
  return t;
}

// The view points into this object, as those of Port, Query and Fragment do; changing the
// component or destroying the Url leaves it dangling.
std::optional<std::string_view> Url::UserInfo() const {
  if (!userInfo_) return std::nullopt;
  return std::string_view(*userInfo_);
}

std::string_view Url::Hostname() const {
  std::string_view h = host_;
  // A name never holds brackets, so only an IPv6 literal is cut. The size test keeps front() and
  // back() off an empty host.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return h;
}

std::optional<std::string_view> Url::Port() const {
  if (!port_) return std::nullopt;
  return std::string_view(*port_);
}

std::string Url::HostAndPort() const { return port_ ? host_ + ":" + *port_ : host_; }

std::optional<std::string_view> Url::Query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::Fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

void Url::recompose() {
  // The grammar must read the path back where it stands (RFC 3986 section 5.3): after an
  // authority it begins with "/"; without one it cannot begin with "//", nor, without a
  // scheme, hold a ":" in its first segment.
  if (hasAuthority_) {
    if (!path_.empty() && !path_.starts_with('/')) path_.insert(0, "/");
  } else if (path_.starts_with("//")) {
    path_.insert(0, "/.");
  } else if (!scheme_ && path_.substr(0, path_.find('/')).find(':') != std::string::npos) {
    path_.insert(0, "./");
  }
  std::string s;
  s.reserve((scheme_ ? scheme_->size() + 1 : 0) + 2 + (userInfo_ ? userInfo_->size() + 1 : 0) +
            host_.size() + (port_ ? port_->size() + 1 : 0) + path_.size() +
            (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0));
  if (scheme_) {
    s += *scheme_;
    s += ':';
  }
  if (hasAuthority_) {
    s += "//";
    if (userInfo_) {
      s += *userInfo_;
      s += '@';
    }
    s += host_;
    if (port_) {
      s += ':';
      s += *port_;
    }
  }
  s += path_;
  if (query_) {
    s += '?';
    s += *query_;
  }
  if (fragment_) {
    s += '#';
    s += *fragment_;
  }
  text_ = std::move(s);
}

std::expected<void, Error> Url::SetScheme(std::string_view scheme) {
  if (!validScheme(scheme)) {
    return std::unexpected(Error("invalid scheme \"" + std::string(scheme) + "\""));
  }
  std::string lowered;
  for (char c : scheme) lowered += text::AsciiLower(c);
  scheme_ = std::move(lowered);
  recompose();
  return {};
}

std::expected<void, Error> Url::SetHostAndPort(std::string_view hostAndPort) {
  auto parts = readHostAndPort(hostAndPort);
  if (!parts) return std::unexpected(Error("invalid host \"" + std::string(hostAndPort) + "\""));
  if (!hasAuthority_ && !path_.empty() && !path_.starts_with('/')) {
    return std::unexpected(Error("cannot give \"" + text_ + "\" a host: its path is not absolute"));
  }
  hasAuthority_ = true;
  host_ = std::move(parts->host);
  port_ = std::move(parts->port);
  recompose();
  return {};
}

void Url::RemoveUserInfo() {
  userInfo_.reset();
  recompose();
}

Url Url::SchemeAndHost() const {
  Url cut;
  cut.scheme_ = scheme_;
  cut.hasAuthority_ = true;
  cut.host_ = host_;
  cut.port_ = port_;
  cut.recompose();
  return cut;
}

void Url::SetPath(std::string_view path) {
  // An existing query and fragment stay, and a "?" in the argument does not start a new one:
  // "/a?b" becomes "/a%3Fb".
  path_ = encodePath(path);
  recompose();
}

}  // namespace platform::url
