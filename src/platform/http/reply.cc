#include "platform/http/reply.h"

#include <algorithm>
#include <string>

#include "platform/http/escape_internal.h"
#include "platform/http/path_internal.h"
#include "platform/http/url_internal.h"
#include "platform/text/escape.h"

namespace platform::http {

namespace {

// How a redirect target reads as a URL reference.
struct UrlShape {
  bool parsed = false;
  // Names a scheme or a host, so it is not resolved against the request path.
  bool absolute = false;
};

// An early return of the untouched `shape` means "not parsed", which makes Redirect leave the
// target alone. The checks peel the text from the outside in: fragment, scheme, query, authority,
// path.
UrlShape InspectUrl(std::string_view url) {
  UrlShape shape;
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return shape;
  }
  std::string_view rest = url;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    if (!internal::ValidEscapes(rest.substr(hash + 1))) return shape;
    rest = rest.substr(0, hash);
  }
  if (rest == "*") {
    shape.parsed = true;
    return shape;
  }
  int scheme = internal::SchemeLength(rest);
  if (scheme < 0) return shape;  // missing scheme
  const bool has_scheme = scheme > 0;
  if (has_scheme) rest = rest.substr(scheme + 1);
  rest = rest.substr(0, rest.find('?'));
  if (!rest.starts_with('/')) {
    // A scheme without a slash after it, as in "mailto:x", has no path to resolve and counts as
    // absolute.
    if (has_scheme) {
      shape.parsed = shape.absolute = true;
      return shape;
    }
    // "a:b/c" would read as a scheme; a relative path cannot start so.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) return shape;
  }
  bool has_host = false;
  // "//h/x" names a host. Without a scheme, "///x" is taken as a path instead, which Redirect
  // cleans to "/x".
  if ((has_scheme || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    auto slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view{} : authority.substr(slash);
    authority = authority.substr(0, slash);
    if (!internal::ValidAuthority(authority)) return shape;
    // Text up to the last "@" is user information and does not make a host by itself.
    auto at = authority.rfind('@');
    has_host = !(at == std::string_view::npos ? authority : authority.substr(at + 1)).empty();
  }
  if (!internal::ValidEscapes(rest)) return shape;
  shape.parsed = true;
  shape.absolute = has_scheme || has_host;
  return shape;
}

// Percent-escapes bytes outside ASCII, with lower-case hex digits.
std::string HexEscapeNonAscii(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = std::find_if(s.begin(), s.end(),
                                  [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
  std::string out(s.begin(), first);
  if (first == s.end()) return out;
  out.reserve(s.size() + 16);
  for (char ch : s.substr(first - s.begin())) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string_view StatusText(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    // An unlisted code, such as 306, has no text, and callers must cope with the empty view.
    default:
      return "";
  }
}

void Error(ResponseWriter& w, std::string_view message, int code) {
  Header& h = w.header();
  // A length set for the body that was planned would not fit the message.
  h.Del("Content-Length");
  h.Set("Content-Type", "text/plain; charset=utf-8");
  // The message is written without HTML escaping; this and the plain-text type keep a browser from
  // rendering it as a page.
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(code);
  std::string body;
  body.reserve(message.size() + 1);
  body.append(message).push_back('\n');
  (void)w.Write(body);
}

void NotFound(ResponseWriter& w) { Error(w, "404 page not found", 404); }

void Redirect(ResponseWriter& w, const Request& r, std::string_view target, int code) {
  std::string url(target);
  // Resolve a relative reference here: clients would, but not all of them alike.
  if (UrlShape shape = InspectUrl(url); shape.parsed && !shape.absolute) {
    std::string_view old_path = r.path.empty() ? std::string_view("/") : r.path;
    if (url.empty() || url.front() != '/') {
      std::string_view old_dir = old_path.substr(0, old_path.rfind('/') + 1);
      url.insert(0, old_dir);
    }
    std::string query;
    if (auto q = url.find('?'); q != std::string::npos) {
      query = url.substr(q);
      url.resize(q);
    }
    bool trailing = !url.empty() && url.back() == '/';
    url = internal::CleanSlashPath(url);
    if (trailing && url.back() != '/') url.push_back('/');
    url += query;
  }

  Header& h = w.header();
  // Old clients need the short body; a handler that chose its own content type chose it.
  const bool had_content_type = h.Has("Content-Type");
  h.Set("Location", HexEscapeNonAscii(url));
  if (!had_content_type && (r.method == "GET" || r.method == "HEAD")) {
    h.Set("Content-Type", "text/html; charset=utf-8");
  }
  w.WriteHeader(code);
  if (!had_content_type && r.method == "GET") {
    std::string body;
    body.reserve(url.size() + 48);
    body = "<a href=\"";
    text::AppendHtmlEscaped(body, url, text::HtmlNul::kKeep);
    body += "\">";
    body += StatusText(code);
    body += "</a>.\n\n";
    (void)w.Write(body);
  }
}

std::string SanitizeHeaderValue(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    // CR and LF would end the field line and let the rest of the value pass as further fields.
    // Each becomes one space, so the length stays the same: "a\r\nb" turns into "a", two spaces,
    // "b".
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

}  // namespace platform::http
