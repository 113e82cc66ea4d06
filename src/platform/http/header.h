#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// An ordered multi-map of header fields. Names compare without regard to ASCII case and keep
// the spelling of their first use; values keep their order. Not safe for concurrent use.
class Header {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of `name`, or "" when absent.
  std::string Get(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of `name` with `value`.
  void Set(std::string_view name, std::string_view value);
  // Appends one value of `name`.
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  // Appends one field exactly as given, without looking for an earlier spelling of its name:
  // constant time, so a parser of untrusted input stays linear in the number of fields.
  void Append(std::string_view name, std::string_view value);

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

}  // namespace platform::http
