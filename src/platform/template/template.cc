#include "platform/template/template.h"

#include <utility>

#include "platform/template/syntax_internal.h"

namespace platform::tmpl {

Template::Template(std::string name, std::shared_ptr<const FuncMap> funcs)
    : name_(std::move(name)), funcs_(std::move(funcs)) {}

// Defined here because Node is incomplete in the header and destroying the vector needs the full
// type.
Template::~Template() = default;

std::expected<std::shared_ptr<const Template>, platform::Error> Template::Parse(
    std::string name, std::string_view text, std::shared_ptr<const FuncMap> funcs) {
  std::shared_ptr<Template> t(new Template(std::move(name), std::move(funcs)));
  auto tokens = internal::Lex(t->name_, text);
  if (!tokens) return std::unexpected(tokens.error());
  auto nodes = internal::ParseTokens(t->name_, *tokens, t->funcs_.get());
  if (!nodes) return std::unexpected(nodes.error());
  auto end = internal::ChooseEscapers(t->name_, *nodes, internal::Context{});
  if (!end) return std::unexpected(end.error());
  if (end->state != internal::State::kText) {
    return std::unexpected(platform::Error("template: " + t->name_ + ": ends inside " +
                                           std::string(internal::Describe(*end))));
  }
  t->nodes_ = std::move(*nodes);
  return t;
}

std::expected<void, platform::Error> Template::Execute(const Value& data, const Sink& out) const {
  return internal::ExecuteNodes(name_, nodes_, data, out);
}

std::expected<std::string, platform::Error> Template::ExecuteToString(const Value& data) const {
  std::string s;
  // This sink never fails, so an error can only come from running the template.
  auto ok = Execute(data, [&s](std::string_view piece) -> std::expected<void, platform::Error> {
    s += piece;
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return s;
}

}  // namespace platform::tmpl
