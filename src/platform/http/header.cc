#include "platform/http/header.h"

#include <algorithm>

namespace platform::http {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string Header::Get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (EqualFold(key, name)) return value;
  }
  return {};
}

std::vector<std::string> Header::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : fields_) {
    if (EqualFold(key, name)) out.push_back(value);
  }
  return out;
}

bool Header::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const Field& f) { return EqualFold(f.first, name); });
}

void Header::Set(std::string_view name, std::string_view value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const Field& f) { return EqualFold(f.first, name); });
  if (first == fields_.end()) {
    fields_.emplace_back(std::string(name), std::string(value));
    return;
  }
  first->second.assign(value);
  auto rest = std::remove_if(first + 1, fields_.end(),
                             [&](const Field& f) { return EqualFold(f.first, name); });
  fields_.erase(rest, fields_.end());
}

void Header::Add(std::string_view name, std::string_view value) {
  for (const auto& field : fields_) {
    if (EqualFold(field.first, name)) {
      std::string spelling = field.first;  // `field` dies if the vector grows
      fields_.emplace_back(std::move(spelling), std::string(value));
      return;
    }
  }
  fields_.emplace_back(std::string(name), std::string(value));
}

void Header::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return EqualFold(f.first, name); });
}

void Header::Append(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

}  // namespace platform::http
