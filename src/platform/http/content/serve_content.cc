#include "platform/http/content/serve_content.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "platform/http/reply.h"
#include "platform/http/sniff.h"
#include "platform/text/ascii.h"
#include "platform/text/split.h"

namespace platform::http {

namespace {

using Clock = std::chrono::system_clock;

// The position matters: Month adds one to the index to get the month number, and FormatHTTPDate
// subtracts one to get back.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Starts at Sunday because FormatHTTPDate indexes it with the weekday's C encoding, where Sunday
// is 0.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

// ---- Dates ----

std::optional<int> Digits(std::string_view s, std::size_t pos, std::size_t n) {
  // Short input gives nullopt instead of a read past the end; Clock3 relies on this before it
  // looks at the colons.
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    // A sign or a space fails too, so a result is never negative and MakeTime needs to check only
    // the upper bounds.
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

std::optional<int> Month(std::string_view s) {
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == s) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& names, std::string_view s) {
  for (std::string_view n : names) {
    if (n == s) return true;
  }
  return false;
}

// "15:04:05" at `pos`.
bool Clock3(std::string_view s, std::size_t pos, int& h, int& m, int& sec) {
  auto hh = Digits(s, pos, 2), mm = Digits(s, pos + 3, 2), ss = Digits(s, pos + 6, 2);
  // The three digit checks stand first: once the seconds at pos + 6 have parsed, pos + 2 and pos +
  // 5 are known to be inside the string.
  if (!hh || !mm || !ss || s[pos + 2] != ':' || s[pos + 5] != ':') return false;
  h = *hh;
  m = *mm;
  sec = *ss;
  return true;
}

// Takes the fields as UTC. A day that the month lacks, such as 30 Feb, gives nullopt instead of
// rolling over into March, and a leap second written as 60 is refused.
std::optional<Clock::time_point> MakeTime(int y, int mon, int d, int h, int m, int s) {
  using namespace std::chrono;
  year_month_day ymd{year(y), month(static_cast<unsigned>(mon)), day(static_cast<unsigned>(d))};
  if (!ymd.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
  return time_point_cast<Clock::duration>(sys_days(ymd) + hours(h) + minutes(m) + seconds(s));
}

// The length is tested first, which keeps the fixed offsets and substr calls after it in range.
// The day name must be a known one but is not compared with the date.
std::optional<Clock::time_point> ParseIMFFixdate(std::string_view s) {
  // "Mon, 02 Jan 2006 15:04:05 GMT"
  if (s.size() != 29 || !OneOf(kDays, s.substr(0, 3)) || s.substr(3, 2) != ", " || s[7] != ' ' ||
      s[11] != ' ' || s[16] != ' ' || s.substr(25) != " GMT") {
    return std::nullopt;
  }
  auto d = Digits(s, 5, 2), y = Digits(s, 12, 4);
  auto mon = Month(s.substr(8, 3));
  int h, m, sec;
  if (!d || !y || !mon || !Clock3(s, 17, h, m, sec)) return std::nullopt;
  return MakeTime(*y, *mon, *d, h, m, sec);
}

std::optional<Clock::time_point> ParseRFC850(std::string_view s) {
  // "Monday, 02-Jan-06 15:04:05 GMT"
  std::size_t comma = s.find(", ");
  if (comma == std::string_view::npos || !OneOf(kLongDays, s.substr(0, comma))) {
    return std::nullopt;
  }
  // Day names differ in length, so the name and comma are dropped first; after that the offsets
  // are fixed, and "02-Jan-06 15:04:05 GMT" is exactly the 22 characters asked for next.
  s.remove_prefix(comma + 2);
  if (s.size() < 22 || s[2] != '-' || s[6] != '-' || s[9] != ' ' || s[18] != ' ') {
    return std::nullopt;
  }
  auto d = Digits(s, 0, 2), yy = Digits(s, 7, 2);
  auto mon = Month(s.substr(3, 3));
  int h, m, sec;
  if (!d || !yy || !mon || !Clock3(s, 10, h, m, sec)) return std::nullopt;
  std::string_view zone = s.substr(19);
  for (char c : zone) {
    if (c < 'A' || c > 'Z') return std::nullopt;
  }
  // Two-digit years follow the POSIX pivot: 69 to 99 are the 1900s.
  int y = *yy >= 69 ? 1900 + *yy : 2000 + *yy;
  // By the pivot, 94 gives 1994 and 06 gives 2006.
  return MakeTime(y, *mon, *d, h, m, sec);
}

std::optional<Clock::time_point> ParseASCTime(std::string_view s) {
  // "Mon Jan  2 15:04:05 2006"
  if (s.size() != 24 || !OneOf(kDays, s.substr(0, 3)) || s[3] != ' ' || s[7] != ' ' ||
      s[10] != ' ' || s[19] != ' ') {
    return std::nullopt;
  }
  auto mon = Month(s.substr(4, 3));
  // The day is padded with a space, not a zero: "Jan  2" has one digit at offset 9, "Jan 12" has
  // two from offset 8.
  std::optional<int> d = s[8] == ' ' ? Digits(s, 9, 1) : Digits(s, 8, 2);
  auto y = Digits(s, 20, 4);
  int h, m, sec;
  if (!d || !y || !mon || !Clock3(s, 11, h, m, sec)) return std::nullopt;
  return MakeTime(*y, *mon, *d, h, m, sec);
}

// ---- Types ----

std::string WithCharset(std::string type) {
  // A type that already names a charset keeps it, so the function can be applied to any table
  // entry without adding a second one.
  if (type.starts_with("text/") && type.find("charset=") == std::string::npos) {
    type += "; charset=utf-8";
  }
  return type;
}

using TypeTable = std::map<std::string, std::string, std::less<>>;

// Adds the "type:*.ext" lines of a shared-mime-info globs2 file ("weight:type:glob"), sorted
// by weight, so the first line for an extension wins. False when the file cannot be read.
bool LoadGlobs(TypeTable& table, const char* path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    // Stops after three fields, and the third ends at the next colon, so anything a line carries
    // behind the glob is ignored.
    while (fields.size() < 3) {
      std::size_t colon = rest.find(':');
      fields.push_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (fields.size() < 3) continue;
    std::string_view glob = fields[2];
    // Only plain "*.ext" globs name an extension.
    if (!glob.starts_with("*.") || glob.find_first_of("*?[", 1) != std::string_view::npos) {
      continue;
    }
    // Dropping the star leaves the dot in the key, the form Extension returns:
    // "50:image/png:*.png" is stored under ".png". An emplace on a key that exists changes
    // nothing, which is what makes the first entry win, both within a file and across files.
    table.emplace(std::string(glob.substr(1)), WithCharset(std::string(fields[1])));
  }
  return true;
}

// Adds the "type ext ext ..." lines of a mime.types file.
void LoadMimeTypes(TypeTable& table, const char* path) {
  // A file that cannot be opened adds nothing, since the first getline already fails.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Cuts a comment off wherever it starts in the line; a line that was all comment is then empty
    // and is skipped below.
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string type, ext;
    if (!(words >> type)) continue;
    while (words >> ext) table.emplace("." + ext, WithCharset(type));
  }
}

// The table is a function-local static, so the files are read once, by the first caller, while
// concurrent callers wait. Later changes to the files are not seen until the process restarts.
const TypeTable& Types() {
  static const TypeTable table = [] {
    // The web's common types come first, so a system table cannot change them.
    TypeTable t = {
        {".avif", "image/avif"},
        {".css", "text/css; charset=utf-8"},
        {".gif", "image/gif"},
        {".htm", "text/html; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".jpeg", "image/jpeg"},
        {".jpg", "image/jpeg"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".pdf", "application/pdf"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".wasm", "application/wasm"},
        {".webp", "image/webp"},
        {".xml", "text/xml; charset=utf-8"},
    };
    bool globs = false;
    for (const char* path : {"/usr/local/share/mime/globs2", "/usr/share/mime/globs2"}) {
      // The call stands left of the || so that the second file is still loaded when the first was
      // found; its entries fill gaps but do not replace any.
      globs = LoadGlobs(t, path) || globs;
    }
    // The mime.types files are a fallback for systems where neither globs2 file could be opened.
    if (!globs) {
      for (const char* path : {"/etc/mime.types", "/etc/apache2/mime.types",
                               "/etc/apache/mime.types", "/etc/httpd/conf/mime.types"}) {
        LoadMimeTypes(t, path);
      }
    }
    return t;
  }();
  return table;
}

// ---- Ranges ----

struct ByteRange {
  std::int64_t start = 0;
  std::int64_t length = 0;

  // HTTP gives the last position inclusively, hence the minus one: start 0 and length 500 of 1234
  // bytes gives "bytes 0-499/1234".
  std::string ContentRange(std::int64_t size) const {
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
           std::to_string(size);
  }
};

// Accepts one leading plus sign. Empty text, trailing characters and values too large for 64 bits
// give nullopt, so the range arithmetic starts from numbers that fit.
std::optional<std::int64_t> ParseNonNegative(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// Both failures end in a 416, but kNoOverlap also tells the client the real size. With kNone the
// list may still be empty, as for "bytes=" alone, and the whole content is then served.
enum class RangeError { kNone, kInvalid, kNoOverlap };

// Parses a "bytes=" Range header against a resource of `size` bytes. Ranges that start at or
// beyond the end are dropped; when every range is dropped the answer is kNoOverlap.
RangeError ParseRange(std::string_view header, std::int64_t size, std::vector<ByteRange>& out) {
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) return RangeError::kInvalid;
  header.remove_prefix(kPrefix.size());
  bool no_overlap = false;
  for (std::string_view element : text::SplitView(header, ',')) {
    std::string_view one = text::TrimAsciiBlank(element);
    if (!one.empty()) {
      std::size_t dash = one.find('-');
      if (dash == std::string_view::npos) return RangeError::kInvalid;
      std::string_view first = text::TrimAsciiBlank(one.substr(0, dash));
      std::string_view last = text::TrimAsciiBlank(one.substr(dash + 1));
      ByteRange r;
      if (first.empty()) {
        // "-N": the last N bytes.
        if (last.empty() || last.front() == '-') return RangeError::kInvalid;
        auto n = ParseNonNegative(last);
        if (!n) return RangeError::kInvalid;
        std::int64_t count = std::min(*n, size);
        r.start = size - count;
        r.length = size - r.start;
        out.push_back(r);
      } else {
        auto start = ParseNonNegative(first);
        if (!start) return RangeError::kInvalid;
        if (*start >= size) {
          no_overlap = true;
        } else {
          r.start = *start;
          if (last.empty()) {
            r.length = size - r.start;
          } else {
            auto end = ParseNonNegative(last);
            if (!end || r.start > *end) return RangeError::kInvalid;
            r.length = std::min(*end, size - 1) - r.start + 1;
          }
          out.push_back(r);
        }
      }
    }
  }
  if (no_overlap && out.empty()) return RangeError::kNoOverlap;
  return RangeError::kNone;
}

// Thirty random bytes become 60 hex digits, within the 70 characters MIME allows for a boundary.
// They need no quoting in the header, and the length makes a match inside the content practically
// impossible.
std::string RandomBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string b;
  for (int i = 0; i < 30; ++i) {
    auto byte = static_cast<unsigned>(rd()) & 0xFF;
    b += kHex[byte >> 4];
    b += kHex[byte & 0xF];
  }
  return b;
}

// ---- Conditions ----

enum class Cond { kNone, kTrue, kFalse };

// A time point at the clock's epoch stands for "modification time unknown". Then no Last-Modified
// is sent, the date conditions are skipped and an If-Range date cannot match.
bool IsZeroTime(Clock::time_point t) { return t.time_since_epoch().count() == 0; }

bool IsGetOrHead(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

// HTTP dates carry whole seconds. Without this, content changed at 12:00:00.5 and announced as
// 12:00:00 would look newer than the date a client sends back.
Clock::time_point TruncateToSecond(Clock::time_point t) {
  return std::chrono::floor<std::chrono::seconds>(t);
}

// The entity tags of an If-Match or If-None-Match list: "*" alone matches any current
// representation; this routine serves none with a tag, so nothing else can match.
bool ListHoldsStar(std::string_view value) {
  for (std::string_view element : text::SplitView(value, ',')) {
    if (text::TrimAsciiBlank(element) == "*") return true;
  }
  return false;
}

// kNone means the header is absent and lets the caller fall back to If-Unmodified-Since; a list
// without a star is kFalse and leads to 412.
Cond CheckIfMatch(const Request& r) {
  std::string im = r.header.Get("If-Match");
  if (im.empty()) return Cond::kNone;
  return ListHoldsStar(im) ? Cond::kTrue : Cond::kFalse;
}

Cond CheckIfUnmodifiedSince(const Request& r, Clock::time_point modtime) {
  std::string ius = r.header.Get("If-Unmodified-Since");
  if (ius.empty() || IsZeroTime(modtime)) return Cond::kNone;
  auto t = ParseHTTPDate(ius);
  // A date that cannot be parsed is treated as if the header were absent.
  if (!t) return Cond::kNone;
  return TruncateToSecond(modtime) <= *t ? Cond::kTrue : Cond::kFalse;
}

// The sense is the reverse of If-Match: a star means the client wants an answer only if nothing
// exists, so it fails here. A list without one gives kTrue, which also keeps If-Modified-Since
// from being consulted.
Cond CheckIfNoneMatch(const Request& r) {
  std::string inm = r.header.Get("If-None-Match");
  if (inm.empty()) return Cond::kNone;
  return ListHoldsStar(inm) ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfModifiedSince(const Request& r, Clock::time_point modtime) {
  if (!IsGetOrHead(r)) return Cond::kNone;
  std::string ims = r.header.Get("If-Modified-Since");
  if (ims.empty() || IsZeroTime(modtime)) return Cond::kNone;
  auto t = ParseHTTPDate(ims);
  if (!t) return Cond::kNone;
  // Equal times count as not modified, the usual case when a client returns the Last-Modified
  // value it was given.
  return TruncateToSecond(modtime) <= *t ? Cond::kFalse : Cond::kTrue;
}

Cond CheckIfRange(const Request& r, Clock::time_point modtime) {
  if (!IsGetOrHead(r)) return Cond::kNone;
  std::string ir = r.header.Get("If-Range");
  if (ir.empty()) return Cond::kNone;
  // An entity tag never matches: this routine serves none.
  if (ir.front() == '"' || ir.starts_with("W/")) return Cond::kFalse;
  if (IsZeroTime(modtime)) return Cond::kFalse;
  auto t = ParseHTTPDate(ir);
  // Unlike in the other date checks, an unreadable date fails the condition. The client then gets
  // the whole content, which is correct whatever copy it holds, while a part might be joined to a
  // different version.
  if (!t) return Cond::kFalse;
  // Asks for equality, not "no later than": a part fits only the very version the client already
  // has.
  return TruncateToSecond(modtime) == *t ? Cond::kTrue : Cond::kFalse;
}

// A 304 has no body, so the headers that describe one are removed. With an Etag present, that
// validator is enough and the date is dropped.
void WriteNotModified(ResponseWriter& w) {
  Header& h = w.header();
  h.Del("Content-Type");
  h.Del("Content-Length");
  h.Del("Content-Encoding");
  if (h.Has("Etag")) h.Del("Last-Modified");
  w.WriteHeader(304);
}

// Answers the preconditions of `r`. Returns true when they decided the answer, which has then
// been written; otherwise sets `range` to the Range header that still applies.
bool CheckPreconditions(ResponseWriter& w, const Request& r, Clock::time_point modtime,
                        std::string& range) {
  // The order sets the precedence: If-Match goes before If-Unmodified-Since, and the 412 they can
  // cause goes before any 304. Each date header is looked at only when its tag counterpart is
  // absent.
  Cond ch = CheckIfMatch(r);
  if (ch == Cond::kNone) ch = CheckIfUnmodifiedSince(r, modtime);
  if (ch == Cond::kFalse) {
    w.WriteHeader(412);
    return true;
  }
  switch (CheckIfNoneMatch(r)) {
    case Cond::kFalse:
      if (IsGetOrHead(r)) {
        WriteNotModified(w);
      } else {
        w.WriteHeader(412);
      }
      return true;
    case Cond::kNone:
      if (CheckIfModifiedSince(r, modtime) == Cond::kFalse) {
        WriteNotModified(w);
        return true;
      }
      break;
    case Cond::kTrue:
      break;
  }
  range = r.header.Get("Range");
  // A failed If-Range is no error; clearing the range turns the answer into a plain 200 with the
  // whole content.
  if (!range.empty() && CheckIfRange(r, modtime) == Cond::kFalse) range.clear();
  return false;
}

// An error answer must not keep the validators and lifetime meant for the content.
void ServeError(ResponseWriter& w, std::string_view message, int code) {
  // ServeContent has set Last-Modified by the time a range fails. Content-Range is not in this
  // list, because a 416 for ranges beyond the end sets it just before the call.
  for (std::string_view name : {"Cache-Control", "Content-Encoding", "Etag", "Last-Modified"}) {
    w.header().Del(name);
  }
  Error(w, message, code);
}

std::string_view Extension(std::string_view name) {
  std::size_t slash = name.rfind('/');
  std::size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a directory: "v1.2/readme" has no extension, while
  // "v1.2/a.css" gives ".css". The result is a view into `name`.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return name.substr(dot);
}

}  // namespace

// Expects the extension with its dot. The exact spelling is tried first because system tables may
// hold keys with capitals; the lowered form then finds ".png" for ".PNG". An empty result means
// unknown.
std::string TypeByExtension(std::string_view ext) {
  const TypeTable& types = Types();
  if (auto it = types.find(ext); it != types.end()) return it->second;
  if (auto it = types.find(platform::text::AsciiLower(ext)); it != types.end()) return it->second;
  return "";
}

std::string FormatHTTPDate(Clock::time_point t) {
  using namespace std::chrono;
  auto secs = floor<seconds>(t);
  // Rounding down, not toward zero, keeps the time of day positive before 1970: one second before
  // the epoch is 23:59:59 on 31 Dec 1969.
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd{days};
  hh_mm_ss hms{secs - days};
  weekday wd{days};
  char buf[40];
  // The names come from the tables and not from the locale, since HTTP dates are in English. They
  // are copied into strings because %s needs a terminating null, which a string_view does not
  // promise; the copies live until the call returns.
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                std::string(kDays[wd.c_encoding()]).c_str(), static_cast<unsigned>(ymd.day()),
                std::string(kMonths[static_cast<unsigned>(ymd.month()) - 1]).c_str(),
                static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buf;
}

// No text fits two of the forms, as they differ in the day name or in what follows it, so the
// order affects only the cost.
std::optional<Clock::time_point> ParseHTTPDate(std::string_view text) {
  if (auto t = ParseIMFFixdate(text)) return t;
  if (auto t = ParseRFC850(text)) return t;
  return ParseASCTime(text);
}

// `name` serves only to find the extension; nothing is opened. The caller may set headers such as
// Content-Type beforehand, and `content` must stay valid until the call returns, since the body is
// a view into it unless several ranges are sent.
void ServeContent(ResponseWriter& w, const Request& r, std::string_view name,
                  Clock::time_point modtime, std::string_view content) {
  if (!IsZeroTime(modtime)) w.header().Set("Last-Modified", FormatHTTPDate(modtime));
  std::string range;
  // Runs after Last-Modified is set, so that a 304 can carry it, and before the type and range
  // work, which a decided answer does not need.
  if (CheckPreconditions(w, r, modtime, range)) return;

  std::string ctype;
  if (w.header().Has("Content-Type")) {
    ctype = w.header().Get("Content-Type");
  } else {
    ctype = TypeByExtension(Extension(name));
    // Guessing from the first 512 bytes is the last resort, after a type set by the caller and the
    // extension table.
    if (ctype.empty()) ctype = DetectContentType(content.substr(0, 512));
    w.header().Set("Content-Type", ctype);
  }

  const auto size = static_cast<std::int64_t>(content.size());
  int code = 200;
  std::string_view body = content;
  // Declared out here because `body` may point into it until the final Write.
  std::string multipart;
  if (!range.empty()) {
    std::vector<ByteRange> ranges;
    switch (ParseRange(range, size, ranges)) {
      case RangeError::kInvalid:
        ServeError(w, "invalid range", 416);
        return;
      case RangeError::kNoOverlap:
        w.header().Set("Content-Range", "bytes */" + std::to_string(size));
        ServeError(w, "invalid range: failed to overlap", 416);
        return;
      case RangeError::kNone:
        break;
    }
    // Ranges that add up to more than the whole are cheaper to answer with the whole, and
    // asking for them is a known way to make a server work hard.
    std::int64_t total = 0;
    for (const ByteRange& br : ranges) total += br.length;
    // For 1000 bytes, "0-599,400-999" adds up to 1200, so the list is cleared and the answer stays
    // a 200.
    if (total > size) ranges.clear();

    if (ranges.size() == 1) {
      const ByteRange& br = ranges.front();
      body =
          content.substr(static_cast<std::size_t>(br.start), static_cast<std::size_t>(br.length));
      w.header().Set("Content-Range", br.ContentRange(size));
      code = 206;
    } else if (ranges.size() > 1) {
      std::string boundary = RandomBoundary();
      for (std::size_t i = 0; i < ranges.size(); ++i) {
        const ByteRange& br = ranges[i];
        // The line break before a boundary belongs to the delimiter, not to the part; the first
        // boundary opens the body and has none.
        multipart += i == 0 ? "--" : "\r\n--";
        multipart += boundary;
        multipart += "\r\nContent-Range: " + br.ContentRange(size);
        // Each part carries the type of the content itself, kept in `ctype` because the response's
        // own Content-Type is replaced by the multipart one below.
        multipart += "\r\nContent-Type: " + ctype + "\r\n\r\n";
        multipart +=
            content.substr(static_cast<std::size_t>(br.start), static_cast<std::size_t>(br.length));
      }
      multipart += "\r\n--" + boundary + "--\r\n";
      body = multipart;
      w.header().Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
      code = 206;
    }
  }

  w.header().Set("Accept-Ranges", "bytes");
  if (w.header().Get("Content-Encoding").empty()) {
    // Counts the bytes about to be sent: the slice or the multipart text for a 206, not the full
    // size.
    w.header().Set("Content-Length", std::to_string(body.size()));
  }
  w.WriteHeader(code);
  // HEAD gets the same status and headers as GET, length included, but no body.
  if (r.method != "HEAD") (void)w.Write(body);
}

}  // namespace platform::http
