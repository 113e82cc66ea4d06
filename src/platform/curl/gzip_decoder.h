#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "platform/error/error.h"

namespace platform::curl {

// Undoes the gzip content coding of a body as it arrives, piece by piece. Several gzip members
// in a row decode as one body; bytes after the last member that do not start another one are
// ignored, as clients commonly do. Not safe for concurrent use; move-only.
class GzipDecoder {
 public:
  GzipDecoder(GzipDecoder&&) noexcept;
  GzipDecoder& operator=(GzipDecoder&&) noexcept;
  ~GzipDecoder();

  // A decoder at the start of a body, or an error when zlib cannot set one up (out of memory).
  static std::expected<GzipDecoder, Error> Make();

  struct Step {
    std::size_t used = 0;      // bytes taken from the front of the input
    std::size_t produced = 0;  // decoded bytes written to the front of the output
  };

  // Decodes from the front of `in` into `out`, until either is used up. Allocates nothing.
  // Errors on data that is not gzip.
  std::expected<Step, Error> Decode(std::string_view in, std::span<char> out);

  // Whether the input so far ends at the end of a gzip member; a body that stops anywhere else
  // was cut short.
  bool AtMemberEnd() const { return state_ != State::kInMember; }

 private:
  struct Stream;
  enum class State { kInMember, kMemberEnded, kIgnoringTrailer };

  explicit GzipDecoder(std::unique_ptr<Stream> stream);

  std::unique_ptr<Stream> stream_;
  State state_ = State::kInMember;
};

}  // namespace platform::curl
