#include <utility>

#include "platform/template/syntax_internal.h"

namespace platform::tmpl::internal {

std::expected<Context, platform::Error> ChooseEscapers(std::string_view name,
                                                       std::vector<Node>& nodes, Context c) {
  for (Node& n : nodes) {
    switch (n.kind) {
      case Node::Kind::kText:
        c = Advance(std::move(c), n.text);
        break;
      case Node::Kind::kValue: {
        auto e = PlaceValue(c);
        if (!e)
          return std::unexpected(ParseError(name, n.line, "{{" + n.text + "}} is " + e.error()));
        n.escaper = *e;
        break;
      }
      case Node::Kind::kIf: {
        auto a = ChooseEscapers(name, n.then, c);
        if (!a) return a;
        auto b = ChooseEscapers(name, n.otherwise, c);
        if (!b) return b;
        auto joined = Join(*a, *b);
        if (!joined) {
          return std::unexpected(ParseError(name, n.line,
                                            "{{" + n.text + "}} branches end in " +
                                                std::string(Describe(*a)) + " and " +
                                                std::string(Describe(*b))));
        }
        c = std::move(*joined);
        break;
      }
      case Node::Kind::kEach: {
        auto a = ChooseEscapers(name, n.then, c);
        if (!a) return a;
        auto b = ChooseEscapers(name, n.otherwise, c);
        if (!b) return b;
        // A loop body runs zero or more times, so it must leave the HTML as it found it.
        if (*a != c || *b != c) {
          return std::unexpected(ParseError(
              name, n.line, "{{" + n.text + "}} does not end where it starts in the HTML"));
        }
        break;
      }
    }
  }
  return c;
}

}  // namespace platform::tmpl::internal
