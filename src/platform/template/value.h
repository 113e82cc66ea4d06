#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error/error.h"

namespace platform::tmpl {

class Value;

// Data a template reads by name: plain fields and read-only operations alike. Implementations
// must be safe to read from several threads at once (templates execute concurrently).
class Record {
 public:
  virtual ~Record() = default;
  // The value of field or operation `name`, or nullopt when the record has no such name.
  virtual std::optional<Value> Field(std::string_view name) const = 0;
};

// One datum handed to a template: null, a boolean, an integer, a text, a list or a record.
// Cheap to copy: lists and records are shared, never changed after construction.
class Value {
 public:
  using List = std::vector<Value>;

  Value() = default;
  static Value Bool(bool b) { return Value(Storage(b)); }
  static Value Int(std::int64_t n) { return Value(Storage(n)); }
  static Value String(std::string s) { return Value(Storage(std::move(s))); }
  static Value Of(List list) {
    return Value(Storage(std::make_shared<const List>(std::move(list))));
  }
  static Value Of(std::shared_ptr<const Record> record) {
    return Value(Storage(std::move(record)));
  }

  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const std::int64_t* as_int() const { return std::get_if<std::int64_t>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  // The list, or nullptr when this is no list.
  const List* as_list() const;
  // The record, or nullptr when this is no record.
  const Record* as_record() const;

  // What {{#if}} tests: false for null, false, 0, "" and the empty list; true otherwise.
  bool Truthy() const;

 private:
  using Storage = std::variant<std::monostate, bool, std::int64_t, std::string,
                               std::shared_ptr<const List>, std::shared_ptr<const Record>>;
  explicit Value(Storage v) : v_(std::move(v)) {}

  Storage v_;
};

// A record over a fixed map of names, for data that has no behaviour of its own.
class MapRecord final : public Record {
 public:
  explicit MapRecord(std::map<std::string, Value, std::less<>> fields)
      : fields_(std::move(fields)) {}
  std::optional<Value> Field(std::string_view name) const override;

 private:
  std::map<std::string, Value, std::less<>> fields_;
};

// A function a template may call by name, given the values of its arguments. It fails with a
// message that execution reports at the call site. Must be safe to call from several threads.
using Function = std::function<std::expected<Value, platform::Error>(std::span<const Value>)>;
using FuncMap = std::map<std::string, Function, std::less<>>;

}  // namespace platform::tmpl
