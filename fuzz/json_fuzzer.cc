// The JSON writer on arbitrary bytes. Promises: a quoted text parses back as a JSON string
// that equals the text when it is valid UTF-8, and otherwise the text with each byte that
// starts no valid sequence replaced by U+FFFD; the quoted form holds no '<', '>', '&', raw
// control character, U+2028 or U+2029; base64 decodes back to the bytes, and a text that
// decodes as base64 is what Base64 writes for what it decodes to; and a document
// written by any well-formed sequence of calls (the input choosing them) parses as the value
// those calls describe.

#include <algorithm>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "platform/json/writer.h"
#include "platform/text/utf8.h"

namespace {

namespace bj = boost::json;

// `text` with every byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string Repaired(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool valid = false;
    for (std::size_t n = 1; n <= 4 && i + n <= text.size() && !valid; ++n) {
      valid = platform::text::IsValidUtf8(text.substr(i, n));
      if (valid) {
        out.append(text.substr(i, n));
        i += n;
      }
    }
    if (!valid) {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

bj::value Parse(std::string_view json) {
  bj::error_code ec;
  bj::parse_options options;
  options.max_depth = 256;  // deeper than any document the script writes
  bj::value v = bj::parse(json, ec, {}, options);
  FUZZ_CHECK(!ec, std::string(json) + ": " + ec.message());
  return v;
}

void CheckQuoted(std::string_view text) {
  std::string out;
  platform::json::AppendQuoted(out, text);
  for (unsigned char c : out) {
    FUZZ_CHECK(c >= 0x20 && c != '<' && c != '>' && c != '&', out);
  }
  FUZZ_CHECK(out.find("\xE2\x80\xA8") == std::string::npos &&
                 out.find("\xE2\x80\xA9") == std::string::npos,
             out);
  const bj::value v = Parse(out);
  FUZZ_CHECK(v.is_string(), out);
  const std::string_view back(v.as_string().data(), v.as_string().size());
  FUZZ_CHECK(back == Repaired(text), out);
}

void CheckBase64(std::string_view bytes) {
  const std::string encoded = platform::json::Base64(bytes);
  FUZZ_CHECK(encoded.size() == (bytes.size() + 2) / 3 * 4, encoded);
  std::string decoded(boost::beast::detail::base64::decoded_size(encoded.size()), '\0');
  // The decoder stops at the padding, so only what it wrote is compared.
  const std::size_t written =
      boost::beast::detail::base64::decode(decoded.data(), encoded.data(), encoded.size()).first;
  FUZZ_CHECK(std::string_view(decoded.data(), written) == bytes, encoded);
  const auto ours = platform::json::DecodeBase64(encoded);
  FUZZ_CHECK(ours && *ours == bytes, encoded);
  // Read as base64, the input is accepted only in the one form Base64 writes for its bytes.
  if (const auto read = platform::json::DecodeBase64(bytes)) {
    FUZZ_CHECK(platform::json::Base64(*read) == bytes, bytes);
  }
}

// Reads the input as a sequence of writer calls, keeping it well-formed, and builds the value
// they describe alongside.
class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  void Run() {
    while (pos_ < size_ && stack_.size() < 64) Step(data_[pos_++]);
    while (!stack_.empty()) Close();
    const std::string text = w_.Take();
    if (!root_) return;
    const bj::value got = Parse(text);
    FUZZ_CHECK(got == *root_, text + " is not " + bj::serialize(*root_));
  }

 private:
  std::string Text() {
    const std::size_t n = pos_ < size_ ? data_[pos_++] % 16 : 0;
    const std::size_t take = std::min(n, size_ - pos_);
    std::string s(reinterpret_cast<const char*>(data_ + pos_), take);
    pos_ += take;
    return s;
  }

  bool InObject() const { return !stack_.empty() && stack_.back()->is_object(); }

  // Places `v` where the next value goes: the root, the open array, or the open object under
  // a fresh key.
  bj::value* Place(bj::value v) {
    if (stack_.empty()) {
      if (root_) return nullptr;  // one value per document
      root_.emplace(std::move(v));
      return &*root_;
    }
    bj::value& top = *stack_.back();
    if (top.is_array()) return &top.as_array().emplace_back(std::move(v));
    // A running number keeps the keys unique, so the parsed object has every member.
    std::string key = std::to_string(top.as_object().size()) + Text();
    w_.Key(key);
    return &top.as_object().insert_or_assign(Repaired(key), std::move(v)).first->value();
  }

  void Close() {
    if (stack_.back()->is_object()) {
      w_.EndObject();
    } else {
      w_.EndArray();
    }
    stack_.pop_back();
  }

  void Step(std::uint8_t op) {
    if ((op % 8 == 1 || op % 8 == 3) && !stack_.empty()) return Close();
    if (!stack_.empty() || !root_) {
      bj::value* placed = nullptr;
      switch (op % 8) {
        case 0:
        case 1:
          placed = Place(bj::object());
          w_.BeginObject();
          stack_.push_back(placed);
          return;
        case 2:
        case 3:
          placed = Place(bj::array());
          w_.BeginArray();
          stack_.push_back(placed);
          return;
        case 4: {
          std::string s = Text();
          Place(bj::value(Repaired(s)));
          w_.String(s);
          return;
        }
        case 5: {
          std::int64_t n = 0;
          const std::size_t take = std::min(sizeof n, size_ - pos_);
          std::memcpy(&n, data_ + pos_, take);
          pos_ += take;
          Place(bj::value(n));
          w_.Int(n);
          return;
        }
        case 6:
          Place(bj::value(op > 127));
          w_.Bool(op > 127);
          return;
        case 7: {
          std::string bytes = Text();
          Place(bj::value(platform::json::Base64(bytes)));
          w_.Base64(bytes);
          return;
        }
      }
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  platform::json::Writer w_;
  std::optional<bj::value> root_;
  std::vector<bj::value*> stack_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  CheckQuoted(text);
  CheckBase64(text);
  Script(bytes, size).Run();
  return 0;
}
