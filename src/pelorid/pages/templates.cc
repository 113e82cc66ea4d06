#include "pelorid/pages/templates.h"

#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "pelorid/pages/assets.h"

namespace pelorid {

namespace {

using platform::tmpl::Template;
using platform::tmpl::Value;
using TemplateResult = std::expected<std::shared_ptr<const Template>, platform::Error>;

std::expected<Value, platform::Error> currentYear(std::span<const Value> args) {
  if (!args.empty()) return std::unexpected(platform::Error("wrong number of args: want 0"));
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900, so 124 stands for 2024.
  return Value::Int(local.tm_year + 1900);
}

// Takes exactly one argument, a record whose "Width" is an integer, as iconRecord provides; a
// width of 33 gives 16. Anything else is an error, which the caller gets instead of a made-up
// width.
std::expected<Value, platform::Error> imgWidth(std::span<const Value> args) {
  if (args.size() != 1) return std::unexpected(platform::Error("wrong number of args: want 1"));
  const platform::tmpl::Record* icon = args[0].as_record();
  std::optional<Value> width = icon ? icon->Field("Width") : std::nullopt;
  if (!width || width->as_int() == nullptr) {
    return std::unexpected(platform::Error("argument is not an icon"));
  }
  return Value::Int(*width->as_int() / 2);
}

TemplateResult parseAsset(const assetTree& tree, std::string_view path, std::string_view name) {
  auto file = tree.ReadFile(path);
  if (!file) return std::unexpected(file.error());
  return Template::Parse(std::string(name), file->content, templateFuncs());
}

// The process-wide template cache: concurrent lookups, store-unless-present.
struct templateCache {
  std::shared_mutex mu;
  std::unordered_map<std::string, std::shared_ptr<const Template>> entries;
};

templateCache& cache() {
  static templateCache c;
  return c;
}

}  // namespace

std::shared_ptr<const platform::tmpl::FuncMap> templateFuncs() {
  static const auto funcs = std::make_shared<const platform::tmpl::FuncMap>(
      platform::tmpl::FuncMap{{"CurrentYear", currentYear}, {"ImgWidth", imgWidth}});
  return funcs;
}

TemplateResult templateFromAsset(bool fromDisk, std::string_view path, std::string_view name) {
  if (!fromDisk) return cachedTemplate(path, name);
  auto tree = assetFS(fromDisk);
  if (!tree) return std::unexpected(tree.error());
  return parseAsset(**tree, path, name);
}

TemplateResult cachedTemplate(std::string_view path, std::string_view name) {
  std::string key = std::string(path) + ":" + std::string(name);
  templateCache& c = cache();
  {
    std::shared_lock lock(c.mu);
    if (auto it = c.entries.find(key); it != c.entries.end()) return it->second;
  }
  // Parsed outside the lock: two first requests may both parse, and the first to store wins.
  auto parsed = parseAsset(*builtinAssets(), path, name);
  if (!parsed) return parsed;
  std::unique_lock lock(c.mu);
  return c.entries.try_emplace(std::move(key), std::move(*parsed)).first->second;
}

void renderHTMLTemplate(platform::http::ResponseWriter& w, int status, const Template& tmpl,
                        const Value& data, platform::log::LineLogger& log) {
  w.header().Add("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(status);
  // Output goes out piece by piece after the status, which is why a later failure can only be
  // reported in the log and the body. A failed write is passed on as a template error.
  auto ok =
      tmpl.Execute(data, [&w](std::string_view piece) -> std::expected<void, platform::Error> {
        if (auto n = w.Write(piece); !n)
          return std::unexpected(platform::Error(n.error().message()));
        return {};
      });
  if (!ok) {
    std::string message = "server: could not generate output: " + ok.error().message();
    log.Print(message);
    (void)w.Write(message);
  }
}

}  // namespace pelorid
