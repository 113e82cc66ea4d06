/*
 * Cleans URL paths by text alone, in one pass that builds the output and backs up over it at "..".
 * CleanPath adds the leading slash and keeps a trailing one around CleanSlashPath; IsCleanPath
 * tests for the same result without allocating.
 */
#include "platform/http/path_internal.h"
#include "platform/http/router.h"

namespace platform::http {

namespace internal {

std::string CleanSlashPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  std::size_t dotdot = 0;  // where ".." may no longer back up
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      // Reading path[r + 1] was in range, since a final lone "." went to the branch above.
      r += 2;
      // For "/a/b/../c", `out` is "/a/b" here, shrinks to "/a" and ends as "/a/c".
      if (out.size() > dotdot) {
        // Back up to the separator before the last element, and drop both.
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        // A kept ".." must not be removed by the next one: "a/../../b" gives "../b".
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

bool IsCleanPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string_view rest = path.substr(i + 1);
    if (rest.starts_with('/')) return false;
    if (rest == "." || rest.starts_with("./")) return false;
    if (rest == ".." || rest.starts_with("../")) return false;
  }
  return true;
}

}  // namespace internal

std::string CleanPath(std::string_view path) {
  if (path.empty()) return "/";
  // Declared outside the branch because `path` may view it until the end.
  std::string rooted;
  if (path.front() != '/') {
    rooted.reserve(path.size() + 1);
    rooted.push_back('/');
    rooted.append(path);
    path = rooted;
  }
  std::string cleaned = internal::CleanSlashPath(path);
  // Cleaning drops a trailing slash; a subtree path keeps it.
  if (path.back() == '/' && cleaned != "/") cleaned.push_back('/');
  return cleaned;
}

}  // namespace platform::http
