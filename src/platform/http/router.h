#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.h"
#include "platform/http/handler.h"

namespace platform::http {

// Path-pattern router. A pattern ending in "/" matches its whole subtree, any other pattern only
// its own path; the longest matching pattern wins. A request for a subtree root without its
// slash ("/a" for "/a/") is redirected 301 to the slash form, a non-canonical path ("//", "/./",
// "/../") to its clean form; an unmatched path gets "404 page not found" as plain text.
// Registration happens before serving; serving only reads, so it is safe from many threads.
class Router {
 public:
  // Fails when `pattern` is empty or does not begin with "/" ("http: invalid pattern"), when
  // `handler` is empty ("http: nil handler") or when `pattern` is already registered
  // ("http: multiple registrations for /up").
  std::expected<void, platform::Error> Handle(std::string pattern, Handler handler);

  // The pattern that would serve `path`, or "" when none does.
  std::string Match(std::string_view path) const;

  boost::asio::awaitable<void> Serve(ResponseWriter& w, Request& r) const;

  // A handler that serves through this router, which must outlive it.
  Handler AsHandler() const;

 private:
  // The handler and pattern that serve the clean path `path`, or nullptr.
  const std::pair<const std::string, Handler>* Find(std::string_view path) const;
  // True when `path` names a registered subtree root without its trailing slash.
  bool ShouldRedirectToSlash(std::string_view path) const;

  std::map<std::string, Handler, std::less<>> routes_;
  // The subtree patterns (ending in "/"), longest first.
  std::vector<const std::pair<const std::string, Handler>*> subtrees_;
};

// Cleans a URL path: one leading "/", no "//", "." or ".." elements; a trailing "/" is kept.
std::string CleanPath(std::string_view path);

}  // namespace platform::http
