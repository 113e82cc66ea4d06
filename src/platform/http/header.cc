#include "platform/http/header.h"

#include <algorithm>

#include "platform/text/ascii.h"

namespace platform::http {

namespace {

// Room for the fields of a typical request or answer, so that the first few do not each move
// the vector.
constexpr std::size_t kTypicalFields = 8;

void makeRoom(std::vector<Header::Field>& fields) {
  if (fields.capacity() == 0) fields.reserve(kTypicalFields);
}

}  // namespace

// An absent field and one with an empty value both give ""; use Has to tell them apart.
std::string Header::Get(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (text::EqualFoldAscii(key, name)) return value;
  }
  return {};
}

std::vector<std::string> Header::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : fields_) {
    if (text::EqualFoldAscii(key, name)) out.push_back(value);
  }
  return out;
}

bool Header::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const Field& f) { return text::EqualFoldAscii(f.first, name); });
}

void Header::Set(std::string_view name, std::string_view value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const Field& f) { return text::EqualFoldAscii(f.first, name); });
  if (first == fields_.end()) {
    makeRoom(fields_);
    fields_.emplace_back(std::string(name), std::string(value));
    return;
  }
  first->second.assign(value);
  auto rest = std::remove_if(first + 1, fields_.end(),
                             [&](const Field& f) { return text::EqualFoldAscii(f.first, name); });
  fields_.erase(rest, fields_.end());
}

void Header::Add(std::string_view name, std::string_view value) {
  for (const auto& field : fields_) {
    if (text::EqualFoldAscii(field.first, name)) {
      std::string spelling = field.first;  // `field` dies if the vector grows
      fields_.emplace_back(std::move(spelling), std::string(value));
      return;
    }
  }
  makeRoom(fields_);
  fields_.emplace_back(std::string(name), std::string(value));
}

void Header::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return text::EqualFoldAscii(f.first, name); });
}

void Header::Append(std::string_view name, std::string_view value) {
  makeRoom(fields_);
  fields_.emplace_back(std::string(name), std::string(value));
}

}  // namespace platform::http
