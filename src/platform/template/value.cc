/*
 * Reads a Value through its variant, answering nullptr for another type, and looks up names in a
 * MapRecord.
 */
#include "platform/template/value.h"

namespace platform::tmpl {

const Value::List* Value::as_list() const {
  const auto* p = std::get_if<std::shared_ptr<const List>>(&v_);
  return p != nullptr ? p->get() : nullptr;
}

const Record* Value::as_record() const {
  const auto* p = std::get_if<std::shared_ptr<const Record>>(&v_);
  return p != nullptr ? p->get() : nullptr;
}

bool Value::Truthy() const {
  if (is_null()) return false;
  if (const bool* b = as_bool()) return *b;
  if (const std::int64_t* i = as_int()) return *i != 0;
  if (const std::string* s = as_string()) return !s->empty();
  if (const List* l = as_list()) return !l->empty();
  // A record is truthy whatever its fields. A Value made from a null record pointer is not
  // is_null(), yet is falsy here.
  return as_record() != nullptr;
}

std::optional<Value> MapRecord::Field(std::string_view name) const {
  auto it = fields_.find(name);
  if (it == fields_.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform::tmpl
