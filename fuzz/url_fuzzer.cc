// URL reading, resolution and editing on arbitrary texts. Input: up to four texts separated by
// 0xFF bytes: a URL or reference, a path, a host and port, and a base. Promises: whatever parses
// has a text form that parses back to the same URL; so has every resolution and every edit,
// and a refused edit leaves the URL as it was; a resolved URL has a scheme, and no dot segments
// unless it took the base's path as it stands;
// and a host name read from a client's text is lower-case and holds no path.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "pelorid/params/requested_host.h"
#include "platform/curl/url.h"
#include "platform/net/idna.h"
#include "platform/url/url.h"

namespace {

using platform::url::Url;

const Url& FixedBase() {
  static const Url base = *Url::Parse("https://user@example.com:8443/a/b/c?q#f");
  return base;
}

bool HasDotSegment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string Show(const Url& u) { return "\"" + std::string(u.String()) + "\""; }

// The text form of `u` parses back to `u`, part by part.
void CheckReparses(const Url& u) {
  auto again = Url::Parse(u.String());
  FUZZ_CHECK(again.has_value(), Show(u) + " does not parse: " + again.error().message());
  FUZZ_CHECK(again->String() == u.String(), Show(u) + " parses as " + Show(*again));
  FUZZ_CHECK(again->Scheme() == u.Scheme() && again->HasAuthority() == u.HasAuthority() &&
                 again->UserInfo() == u.UserInfo() && again->Host() == u.Host() &&
                 again->Port() == u.Port() && again->Path() == u.Path() &&
                 again->Query() == u.Query() && again->Fragment() == u.Fragment(),
             Show(u) + " parses back with other parts");
}

void CheckResolved(const Url& base, const Url& ref) {
  auto r = base.Resolve(ref);
  if (!base.HasScheme() && !ref.HasScheme()) {
    FUZZ_CHECK(!r.has_value(), "resolved without a scheme: " + Show(ref));
    return;
  }
  FUZZ_CHECK(r.has_value(), Show(ref) + " against " + Show(base) + ": " + r.error().message());
  FUZZ_CHECK(r->HasScheme(), Show(*r));
  // By RFC 3986 a reference without a path takes the base's path as it stands, dot segments
  // included; every other path comes out of the removal of dot segments.
  if (!ref.Path().empty() || ref.HasScheme() || ref.HasAuthority()) {
    std::string_view path = r->Path();
    // Without an authority a path cannot begin with "//"; it is kept apart from one by "/.".
    if (!r->HasAuthority() && path.starts_with("/.//")) path.remove_prefix(2);
    FUZZ_CHECK(!HasDotSegment(path), Show(*r));
  }
  CheckReparses(*r);
}

void CheckRequestedHost(std::string_view text) {
  auto host = pelorid::normalizeRequestedHost(text);
  if (!host) return;
  FUZZ_CHECK(!host->empty(), text);
  for (char c : *host) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'), *host);
  FUZZ_CHECK(host->find('/') == std::string::npos, *host);
}

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> out;
  while (out.size() < 3) {
    const auto at = text.find('\xFF');
    if (at == std::string_view::npos) break;
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  out.push_back(text);
  out.resize(4);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const auto parts = Split(std::string_view(reinterpret_cast<const char*>(bytes), size));
  CheckRequestedHost(parts[0]);

  const std::string dotless = platform::url::RemoveDotSegments(parts[1]);
  FUZZ_CHECK(!HasDotSegment(dotless) && platform::url::RemoveDotSegments(dotless) == dotless,
             dotless);

  auto u = Url::Parse(parts[0]);
  if (!u) return 0;
  CheckReparses(*u);
  CheckResolved(FixedBase(), *u);
  if (auto base = Url::Parse(parts[3])) {
    CheckReparses(*base);
    CheckResolved(*base, *u);
  }

  Url edited = *u;
  edited.SetPath(parts[1]);
  CheckReparses(edited);
  const std::string before(edited.String());
  if (!edited.SetHostAndPort(parts[2])) {
    FUZZ_CHECK(edited.String() == before, "a refused edit changed " + before);
  }
  CheckReparses(edited);
  edited.RemoveUserInfo();
  CheckReparses(edited);
  return 0;
}
