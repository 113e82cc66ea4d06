#include "pelorid/pages/page_info.h"

#include "platform/text/space.h"
#include "platform/url/url.h"

namespace pelorid {

namespace {

using platform::tmpl::Value;

Value stringList(const std::vector<std::string>& texts) {
  Value::List list;
  list.reserve(texts.size());
  for (const std::string& t : texts) list.push_back(Value::String(t));
  return Value::Of(std::move(list));
}

// Owns its pageInfo, so the template data does not depend on the handler's locals. The icon and
// dropped lists are built once in the constructor; the other fields are made anew at each lookup.
class pageRecord final : public platform::tmpl::Record {
 public:
  explicit pageRecord(pageInfo page) : page_(std::move(page)) {
    Value::List icons;
    icons.reserve(page_.Icons.size());
    for (const tessaron::Icon& icon : page_.Icons) icons.push_back(iconValue(icon));
    icons_ = Value::Of(std::move(icons));
    Value::List dropped;
    dropped.reserve(page_.Dropped.size());
    for (const tessaron::CandidateOutcome& c : page_.Dropped) {
      // The transparent comparator std::less<> lets the map be searched with a string_view without
      // building a std::string.
      dropped.push_back(Value::Of(std::make_shared<const platform::tmpl::MapRecord>(
          std::map<std::string, Value, std::less<>>{{"URL", Value::String(c.URL)},
                                                    {"Reason", Value::String(c.Reason)}})));
    }
    dropped_ = Value::Of(std::move(dropped));
  }

  std::optional<Value> Field(std::string_view name) const override {
    if (name == "URL") return Value::String(page_.URL);
    if (name == "Icons") return icons_;
    // A page without an error yields a null value, which is still a known field; nullopt at the
    // end is kept for names the record does not have.
    if (name == "Error") return page_.Error ? Value::String(page_.Error->message()) : Value();
    if (name == "DemoSites") return stringList(page_.DemoSites);
    if (name == "Dropped") return dropped_;
    if (name == "Host") return Value::String(page_.Host());
    if (name == "Best") return Value::String(page_.Best());
    if (name == "ExampleSites") return stringList(page_.ExampleSites());
    if (name == "DefaultURL") return Value::String(page_.DefaultURL());
    if (name == "FormURL") return Value::String(page_.FormURL());
    return std::nullopt;
  }

 private:
  pageInfo page_;
  Value icons_;
  Value dropped_;
};

class iconRecord final : public platform::tmpl::Record {
 public:
  explicit iconRecord(tessaron::Icon icon) : icon_(std::move(icon)) {}

  std::optional<Value> Field(std::string_view name) const override {
    if (name == "URL") return Value::String(icon_.URL);
    // Must stay an integer value under this name: the template function ImgWidth reads "Width" and
    // rejects anything else.
    if (name == "Width") return Value::Int(icon_.Width);
    if (name == "Height") return Value::Int(icon_.Height);
    if (name == "Format") return Value::String(icon_.Format);
    if (name == "Bytes") return Value::Int(icon_.Bytes);
    if (name == "Sha1sum") return Value::String(icon_.Sha1sum);
    return std::nullopt;
  }

 private:
  tessaron::Icon icon_;
};

}  // namespace

std::string pageInfo::Host() const {
  // The parser forgives what browsers forgive in links (blanks at the ends, tabs, line
  // breaks); a site as typed by a client is only a URL when it needs no such forgiveness.
  bool strict = !URL.empty() && URL.front() != ' ' && URL.back() != ' ';
  // The cast keeps bytes of 0x80 and above, as in UTF-8 text, from counting as negative and so as
  // control characters where char is signed.
  for (char c : URL) strict = strict && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
  if (!strict) return URL;
  auto u = platform::url::Url::Parse(URL);
  if (u && !u->HostAndPort().empty()) return std::string(u->HostAndPort());
  return URL;
}

std::string pageInfo::Best() const { return Icons.empty() ? "" : Icons.front().URL; }

std::string pageInfo::DefaultURL() const {
  return DemoSites.empty() ? kDefaultSite : DemoSites.front();
}

// Trimming only decides the choice: "   " gives DefaultURL(), but " example.com " is returned with
// its blanks.
std::string pageInfo::FormURL() const {
  return platform::text::TrimUnicodeSpace(URL).empty() ? DefaultURL() : URL;
}

Value pageValue(pageInfo page) {
  return Value::Of(std::make_shared<const pageRecord>(std::move(page)));
}

Value iconValue(const tessaron::Icon& icon) {
  // The reset acts on a copy, so the caller's icon keeps its image data.
  tessaron::Icon copy = icon;
  copy.ImageData.reset();  // pages never show the bytes
  return Value::Of(std::make_shared<const iconRecord>(std::move(copy)));
}

}  // namespace pelorid
