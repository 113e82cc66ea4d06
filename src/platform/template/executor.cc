#include <cstdint>
#include <utility>

#include "platform/template/syntax_internal.h"

namespace platform::tmpl::internal {
namespace {

struct Frame {
  Value value;
  bool loop = false;
  std::int64_t index = 0;
  bool last = false;
};

class Executor {
 public:
  Executor(std::string_view name, const Sink& out) : name_(name), out_(out) {}

  std::expected<void, platform::Error> Run(const std::vector<Node>& nodes, const Value& data) {
    frames_.push_back(Frame{data});
    auto ok = Walk(nodes);
    auto flushed = Flush();
    if (!ok) return ok;
    return flushed;
  }

 private:
  // Output is handed over in pieces of a few kilobytes rather than per action.
  static constexpr std::size_t kFlushAt = 4096;

  platform::Error Fail(const Node& n, std::string_view what) const {
    return platform::Error("template: " + std::string(name_) + ":" + std::to_string(n.line) + ":" +
                           std::to_string(n.col) + ": executing at <{{" + n.text +
                           "}}>: " + std::string(what));
  }

  std::expected<void, platform::Error> Flush() {
    if (buf_.empty()) return {};
    auto ok = out_(buf_);
    buf_.clear();
    return ok;
  }

  std::expected<void, platform::Error> Walk(const std::vector<Node>& nodes) {
    for (const Node& n : nodes) {
      switch (n.kind) {
        case Node::Kind::kText:
          buf_ += n.text;
          break;
        case Node::Kind::kValue: {
          auto v = Eval(n, n.expr);
          if (!v) return std::unexpected(v.error());
          if (auto ok = Print(n, *v); !ok) return ok;
          break;
        }
        case Node::Kind::kIf: {
          auto v = Eval(n, n.expr);
          if (!v) return std::unexpected(v.error());
          if (auto ok = Walk(v->Truthy() ? n.then : n.otherwise); !ok) return ok;
          break;
        }
        case Node::Kind::kEach: {
          auto v = Eval(n, n.expr);
          if (!v) return std::unexpected(v.error());
          if (v->is_null()) {
            if (auto ok = Walk(n.otherwise); !ok) return ok;
            break;
          }
          const Value::List* list = v->as_list();
          if (list == nullptr)
            return std::unexpected(Fail(n, "range over a value that is no list"));
          if (list->empty()) {
            if (auto ok = Walk(n.otherwise); !ok) return ok;
            break;
          }
          for (std::size_t k = 0; k < list->size(); ++k) {
            frames_.push_back(
                Frame{(*list)[k], true, static_cast<std::int64_t>(k), k + 1 == list->size()});
            auto ok = Walk(n.then);
            frames_.pop_back();
            if (!ok) return ok;
          }
          break;
        }
      }
      if (buf_.size() >= kFlushAt) {
        if (auto ok = Flush(); !ok) return ok;
      }
    }
    return {};
  }

  std::expected<void, platform::Error> Print(const Node& n, const Value& v) {
    std::string text;
    if (const std::string* s = v.as_string()) {
      AppendEscaped(buf_, *s, n.escaper);
      return {};
    }
    if (const std::int64_t* i = v.as_int()) {
      text = std::to_string(*i);
    } else if (const bool* b = v.as_bool()) {
      text = *b ? "true" : "false";
    } else if (v.as_list() != nullptr) {
      return std::unexpected(Fail(n, "cannot print a list"));
    } else if (v.as_record() != nullptr) {
      return std::unexpected(Fail(n, "cannot print a record"));
    }
    AppendEscaped(buf_, text, n.escaper);
    return {};
  }

  std::expected<Value, platform::Error> Eval(const Node& n, const Expr& e) {
    if (e.func == nullptr) return EvalTerm(n, e.terms.front());
    std::vector<Value> args;
    args.reserve(e.terms.size());
    for (const Term& t : e.terms) {
      auto v = EvalTerm(n, t);
      if (!v) return v;
      args.push_back(std::move(*v));
    }
    auto result = (*e.func)(args);
    if (!result) {
      return std::unexpected(
          Fail(n, "error calling " + e.func_name + ": " + result.error().message()));
    }
    return result;
  }

  std::expected<Value, platform::Error> Field(const Node& n, const Value& v,
                                              const std::string& name) {
    const Record* r = v.as_record();
    if (r == nullptr) {
      return std::unexpected(Fail(n, "can't evaluate field " + name + " of a non-record"));
    }
    if (auto f = r->Field(name)) return std::move(*f);
    return std::unexpected(Fail(n, "can't evaluate field " + name));
  }

  std::expected<Value, platform::Error> EvalTerm(const Node& n, const Term& t) {
    switch (t.kind) {
      case Term::Kind::kDot:
        return frames_.back().value;
      case Term::Kind::kString:
        return Value::String(t.text);
      case Term::Kind::kInt:
        return Value::Int(t.number);
      case Term::Kind::kLoopVar: {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
          if (!it->loop) continue;
          if (t.text == "@index") return Value::Int(it->index);
          if (t.text == "@first") return Value::Bool(it->index == 0);
          return Value::Bool(it->last);
        }
        return std::unexpected(Fail(n, t.text + " outside a loop"));
      }
      case Term::Kind::kDotPath:
      case Term::Kind::kPath: {
        std::size_t k = 0;
        Value v;
        if (t.kind == Term::Kind::kDotPath) {
          v = frames_.back().value;
        } else {
          bool found = false;
          for (auto it = frames_.rbegin(); it != frames_.rend() && !found; ++it) {
            if (const Record* r = it->value.as_record()) {
              if (auto f = r->Field(t.path[0])) {
                v = std::move(*f);
                found = true;
              }
            }
          }
          if (!found) return std::unexpected(Fail(n, "can't evaluate field " + t.path[0]));
          k = 1;
        }
        for (; k < t.path.size(); ++k) {
          auto f = Field(n, v, t.path[k]);
          if (!f) return f;
          v = std::move(*f);
        }
        return v;
      }
    }
    return Value();
  }

  std::string_view name_;
  const Sink& out_;
  std::vector<Frame> frames_;
  std::string buf_;
};

}  // namespace

std::expected<void, platform::Error> ExecuteNodes(std::string_view name,
                                                  const std::vector<Node>& nodes, const Value& data,
                                                  const Sink& out) {
  Executor ex(name, out);
  return ex.Run(nodes, data);
}

}  // namespace platform::tmpl::internal
