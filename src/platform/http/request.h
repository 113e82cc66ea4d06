#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/header.h"

namespace platform::http {

// Decoded name/value pairs of a query string or a form body, in order of appearance.
class Values {
 public:
  // The first value of `name`, or "" when absent.
  std::string Get(std::string_view name) const;
  std::vector<std::string> All(std::string_view name) const;
  bool Has(std::string_view name) const;
  void Add(std::string name, std::string value);
  // Makes room for `n` more pairs.
  void Reserve(std::size_t n) { pairs_.reserve(pairs_.size() + n); }
  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// Parses "a=1&b=2" with "+" as space and percent-escapes decoded. Pairs whose name or value
// holds an invalid escape are skipped, as are pairs separated by ";".
Values ParseQuery(std::string_view query);

// One request as received. Belongs to the handler that serves it; not safe for concurrent use.
struct Request {
  std::string method;
  // The request target exactly as sent: origin form ("/a?b") or absolute form ("http://h/a?b").
  std::string target;
  // The percent-decoded path of the target ("/" for "*" or an empty path).
  std::string path;
  // The path as it appeared in the target, still escaped.
  std::string rawPath;
  // The query without "?", still escaped.
  std::string rawQuery;
  // "HTTP/1.1" is 11, "HTTP/1.0" is 10.
  int version = 11;
  // The "Host" header, or the authority of an absolute-form target.
  std::string host;
  Header header;
  std::string body;
  // "ip:port" of the peer.
  std::string remoteAddr;

  // The first value of form field `name`: for POST, PUT and PATCH the url-encoded or multipart
  // body comes first, then the query. "" when absent. Parses once, on first use.
  std::string FormValue(std::string_view name) const;
  // Every form value: body fields first (POST, PUT, PATCH), then query fields.
  const Values& Form() const;
  // The query fields alone.
  Values Query() const { return ParseQuery(rawQuery); }

 private:
  mutable std::optional<Values> form_;
};

// Decodes percent-escapes; "+" stays "+". Fails on a malformed escape.
std::optional<std::string> PathUnescape(std::string_view s);
// Decodes percent-escapes with "+" as space. Fails on a malformed escape.
std::optional<std::string> QueryUnescape(std::string_view s);

}  // namespace platform::http
