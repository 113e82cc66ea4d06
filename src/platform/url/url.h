#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::url {

// A URL or a relative reference (RFC 3986), the one reading of URL texts in the service: every
// decision about a URL (host checks, resolution, cache keys, titles) is made on this reading. A
// value: copies are independent. Const use from many threads is safe; mutation is not.
//
// Path, query and fragment are held percent-encoded. The host is held as a name: its percent
// escapes are decoded, non-ASCII characters (UTF-8) are kept as they are, letters keep their
// case; IDNA conversion is left to whoever connects. A host is an IPv4 address only when the
// whole host is one; anything else that is not a bracketed IPv6 literal is a name, so
// "1.2.3.4.example.com" is a name like any other.
class Url {
 public:
  // The empty relative reference "".
  Url() = default;

  // Parses an absolute URL ("https://host/p?q#f", "data:...") or a relative reference
  // ("//host/p", "/p", "p/q", "?q", "#f"). As browsers do with link targets, leading and
  // trailing blanks and control bytes are dropped and tabs and line breaks removed; in the
  // path, query and fragment, bytes that a URL cannot hold as they are (blanks, quotes,
  // non-ASCII bytes, a '%' that does not begin an escape) are percent-encoded, square brackets
  // excepted, which browsers keep; so are such bytes in the user information. The scheme is
  // lower-cased. The host must be a well-formed name (unreserved characters, sub-delimiters,
  // percent escapes, UTF-8), also after its escapes are decoded, or an IPv6 literal in brackets;
  // the port is digits. Errors read `parse "<text>": <reason>`.
  static std::expected<Url, Error> Parse(std::string_view text);

  // Resolves `ref` against this URL by RFC 3986 section 5.2 (strictly: a scheme in `ref`
  // makes it absolute). Dot segments are removed, also those that climb above the root, so
  // "/../x" gives "/x". Fails when neither `ref` nor this URL has a scheme.
  std::expected<Url, Error> Resolve(const Url& ref) const;

  bool HasScheme() const { return scheme_.has_value(); }
  // Lower case; "" when there is none.
  std::string_view Scheme() const { return scheme_ ? std::string_view(*scheme_) : ""; }
  // True when the URL has an authority ("//..."), even an empty one.
  bool HasAuthority() const { return hasAuthority_; }
  std::optional<std::string_view> UserInfo() const;
  // The host as a name (escapes decoded, UTF-8 and case as written; an IPv6 literal with its
  // brackets); "" without one.
  std::string_view Host() const { return host_; }
  // The host without the brackets of an IPv6 literal.
  std::string_view Hostname() const;
  // The digits after the host's ":"; nullopt without a port.
  std::optional<std::string_view> Port() const;
  // The host followed by ":" and the port when there is one.
  std::string HostAndPort() const;
  std::string_view Path() const { return path_; }
  std::optional<std::string_view> Query() const;
  std::optional<std::string_view> Fragment() const;
  // The text form, the host written as Host() gives it. Parse of this text gives this URL.
  std::string_view String() const { return text_; }

  // Replaces the scheme (lower-cased). Fails when `scheme` is not a valid scheme name.
  std::expected<void, Error> SetScheme(std::string_view scheme);
  // Replaces host and port by `hostAndPort`, read as the host and port of an authority, adding
  // an authority when there is none; user information stays. Fails, leaving the URL as it was,
  // when the text is not a valid host with optional port, or when the URL has a path that
  // cannot follow an authority (one that is not empty and does not begin with "/").
  std::expected<void, Error> SetHostAndPort(std::string_view hostAndPort);
  void RemoveUserInfo();
  // This URL cut down to its scheme and its host with port: user information, path, query and
  // fragment dropped. Its text is scheme "://" host [":" port], also when this URL has no
  // authority (then with an empty host).
  Url SchemeAndHost() const;
  // Replaces the path by `path`, a plain text; characters that a path cannot hold are
  // percent-encoded.
  void SetPath(std::string_view path);

 private:
  // Keeps the path readable where it stands and rebuilds text_.
  void recompose();

  std::optional<std::string> scheme_;
  bool hasAuthority_ = false;
  std::optional<std::string> userInfo_;
  std::string host_;
  std::optional<std::string> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string text_;
};

// RFC 3986 section 5.2.4: `path` without its "." and ".." segments. A ".." at the root is
// dropped, as the RFC says.
std::string RemoveDotSegments(std::string_view path);

}  // namespace platform::url
