#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::url {

// A URL or a relative reference (RFC 3986) in percent-encoded form, over Boost.URL. A value:
// copies are independent. Const use from many threads is safe; mutation is not. A moved-from
// Url may only be assigned to or destroyed.
class Url {
 public:
  // The empty relative reference "".
  Url();
  Url(const Url& other);
  Url(Url&& other) noexcept;
  Url& operator=(const Url& other);
  Url& operator=(Url&& other) noexcept;
  ~Url();

  // Parses an absolute URL ("https://host/p?q#f", "data:...") or a relative reference
  // ("//host/p", "/p", "p/q", "?q", "#f"). As browsers do with link targets, leading and
  // trailing blanks and control bytes are dropped and tabs and line breaks removed; in the
  // path, query and fragment, bytes that a URL cannot hold as they are (blanks, quotes,
  // non-ASCII bytes, a '%' that does not begin an escape) are percent-encoded. The scheme is
  // lower-cased; the authority must be well-formed as written. Errors read
  // `parse "<text>": <reason>`.
  static std::expected<Url, Error> Parse(std::string_view text);

  // Resolves `ref` against this URL by RFC 3986 section 5.2 (strictly: a scheme in `ref`
  // makes it absolute). Dot segments are removed, also those that climb above the root, so
  // "/../x" gives "/x". Fails when neither `ref` nor this URL has a scheme.
  std::expected<Url, Error> Resolve(const Url& ref) const;

  bool HasScheme() const;
  // Lower case; "" when there is none.
  std::string_view Scheme() const;
  // True when the URL has an authority ("//..."), even an empty one.
  bool HasAuthority() const;
  std::optional<std::string_view> UserInfo() const;
  // The host as written (percent-encoded; an IPv6 literal with its brackets); "" without one.
  std::string_view Host() const;
  // The digits after the host's ":"; nullopt without a port.
  std::optional<std::string_view> Port() const;
  // The host followed by ":" and the port when there is one.
  std::string_view HostAndPort() const;
  std::string_view Path() const;
  std::optional<std::string_view> Query() const;
  std::optional<std::string_view> Fragment() const;
  // The text form.
  std::string_view String() const;

  // Replaces the scheme (lower-cased). Fails when `scheme` is not a valid scheme name.
  std::expected<void, Error> SetScheme(std::string_view scheme);
  // Replaces host and port by `hostAndPort`, written as HostAndPort() gives it, adding an
  // authority when there is none; user information stays. Fails, leaving the URL as it was,
  // when the text is not a valid host with optional port, or when the URL has a path that
  // cannot follow an authority (one that is not empty and does not begin with "/").
  std::expected<void, Error> SetHostAndPort(std::string_view hostAndPort);
  void RemoveUserInfo();
  // Replaces the path by `path`, a plain text; characters that a path cannot hold are
  // percent-encoded.
  void SetPath(std::string_view path);

 private:
  struct Impl;
  explicit Url(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// RFC 3986 section 5.2.4: `path` without its "." and ".." segments. A ".." at the root is
// dropped, as the RFC says.
std::string RemoveDotSegments(std::string_view path);

}  // namespace platform::url
