/*
 * Registers handlers by path pattern and sends each request to one of them, to a redirect or to a
 * 404. Handle fills an ordered map and a list of subtree entries that point into it; Find reads
 * both. Serve settles the path's canonical form first, so a handler runs only when no redirect is
 * due.
 */
#include "platform/http/router.h"

#include <algorithm>

#include "platform/http/escape_internal.h"
#include "platform/http/path_internal.h"
#include "platform/http/reply.h"

namespace platform::http {

namespace {

// The URL of a redirect to `path`, escaped, with the request's query kept.
std::string RedirectUrl(std::string_view path, const Request& r) {
  std::string url;
  url.reserve(path.size() + r.rawQuery.size() + 8);
  // The path is already decoded and must be escaped again; the query was never decoded and is
  // appended as it is.
  internal::AppendEscapedPath(url, path);
  if (!r.rawQuery.empty()) {
    url.push_back('?');
    url += r.rawQuery;
  }
  return url;
}

}  // namespace

std::expected<void, platform::Error> Router::Handle(std::string pattern, Handler handler) {
  if (pattern.empty() || pattern.front() != '/')
    return std::unexpected(platform::Error("http: invalid pattern"));
  if (!handler) return std::unexpected(platform::Error("http: nil handler"));
  if (routes_.contains(pattern)) {
    return std::unexpected(platform::Error("http: multiple registrations for " + pattern));
  }
  auto [it, inserted] = routes_.emplace(std::move(pattern), std::move(handler));
  if (it->first.back() == '/') {
    // Map entries keep their address when others are inserted, so these pointers stay valid as
    // routes are added.
    subtrees_.push_back(&*it);
    std::stable_sort(subtrees_.begin(), subtrees_.end(), [](const auto* a, const auto* b) {
      return a->first.size() > b->first.size();
    });
  }
  return {};
}

const std::pair<const std::string, Handler>* Router::Find(std::string_view path) const {
  // An exact pattern comes first; after that the first prefix hit is the longest, as "/a/b/" is
  // sorted before "/a/".
  if (auto it = routes_.find(path); it != routes_.end()) return &*it;
  for (const auto* entry : subtrees_) {
    if (path.starts_with(entry->first)) return entry;
  }
  return nullptr;
}

bool Router::ShouldRedirectToSlash(std::string_view path) const {
  // A route for "/a" itself takes precedence over a redirect to "/a/".
  if (path.empty() || routes_.find(path) != routes_.end()) return false;
  if (path.back() == '/') return false;
  std::string with_slash;
  with_slash.reserve(path.size() + 1);
  with_slash.append(path).push_back('/');
  return routes_.find(with_slash) != routes_.end();
}

std::string Router::Match(std::string_view path) const {
  // The path is neither cleaned nor redirected here: with only "/a/" registered, "/a" gives "".
  const auto* entry = Find(path);
  return entry == nullptr ? std::string() : entry->first;
}

boost::asio::awaitable<void> Router::Serve(ResponseWriter& w, Request& r) const {
  // "*" is for asking the server itself (OPTIONS *), which no route can answer.
  if (r.target == "*") {
    if (r.version >= 11) w.header().Set("Connection", "close");
    w.WriteHeader(400);
    co_return;
  }
  std::string_view path = r.path;
  std::string cleaned;
  // A CONNECT target is an authority, not a path to canonicalise.
  if (r.method != "CONNECT" && !internal::IsCleanPath(path)) {
    cleaned = CleanPath(path);
    path = cleaned;
  }
  // Checked before the clean-path redirect, so "/x/../a" reaches "/a/" in one redirect rather than
  // two.
  if (ShouldRedirectToSlash(path)) {
    std::string slashed(path);
    slashed.push_back('/');
    Redirect(w, r, RedirectUrl(slashed, r), 301);
    co_return;
  }
  if (path != r.path) {
    Redirect(w, r, RedirectUrl(path, r), 301);
    co_return;
  }
  const auto* entry = Find(path);
  if (entry == nullptr) {
    NotFound(w);
    co_return;
  }
  co_await entry->second(w, r);
}

Handler Router::AsHandler() const {
  // Not a coroutine itself: it only starts the router's, so capturing `this` is safe.
  return [this](ResponseWriter& w, Request& r) { return Serve(w, r); };
}

}  // namespace platform::http
