#include "platform/curl/gzip_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <utility>

namespace platform::curl {

namespace {

// Window bits for zlib's inflate that accept the gzip wrapper only (not zlib's, not raw deflate).
constexpr int kGzipOnly = 16 + MAX_WBITS;
// The first byte of every gzip member.
constexpr unsigned char kGzipMagic = 0x1f;

Error zlibError(const z_stream& z) {
  return Error(std::string("gzip: ") + (z.msg != nullptr ? z.msg : "invalid compressed data"));
}

}  // namespace

struct GzipDecoder::Stream {
  z_stream z{};
  ~Stream() { inflateEnd(&z); }
};

GzipDecoder::GzipDecoder(std::unique_ptr<Stream> stream) : stream_(std::move(stream)) {}
GzipDecoder::GzipDecoder(GzipDecoder&&) noexcept = default;
GzipDecoder& GzipDecoder::operator=(GzipDecoder&&) noexcept = default;
GzipDecoder::~GzipDecoder() = default;

std::expected<GzipDecoder, Error> GzipDecoder::Make() {
  auto stream = std::unique_ptr<Stream>(new (std::nothrow) Stream);
  if (!stream || inflateInit2(&stream->z, kGzipOnly) != Z_OK) {
    // inflateEnd on a stream that never initialised is harmless: it reports an error only.
    return std::unexpected(Error("gzip: cannot set up the decoder"));
  }
  return GzipDecoder(std::move(stream));
}

std::expected<GzipDecoder::Step, Error> GzipDecoder::Decode(std::string_view in,
                                                            std::span<char> out) {
  z_stream& z = stream_->z;
  Step step;
  while (step.used < in.size() && step.produced < out.size()) {
    if (state_ == State::kIgnoringTrailer) {
      step.used = in.size();
      break;
    }
    if (state_ == State::kMemberEnded) {
      if (static_cast<unsigned char>(in[step.used]) != kGzipMagic) {
        state_ = State::kIgnoringTrailer;
        continue;
      }
      if (inflateReset(&z) != Z_OK) return std::unexpected(zlibError(z));
      state_ = State::kInMember;
    }
    // zlib counts in 32 bits.
    const std::size_t inLeft = std::min<std::size_t>(in.size() - step.used, 1u << 30);
    const std::size_t outLeft = std::min<std::size_t>(out.size() - step.produced, 1u << 30);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + step.used));
    z.avail_in = static_cast<uInt>(inLeft);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + step.produced);
    z.avail_out = static_cast<uInt>(outLeft);
    const int rc = inflate(&z, Z_NO_FLUSH);
    const bool progressed = z.avail_in != inLeft || z.avail_out != outLeft;
    step.used += inLeft - z.avail_in;
    step.produced += outLeft - z.avail_out;
    if (rc == Z_STREAM_END) {
      state_ = State::kMemberEnded;
    } else if (rc == Z_MEM_ERROR) {
      return std::unexpected(Error("gzip: out of memory"));
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      // Z_BUF_ERROR only says that no progress was possible: input or room used up, which the
      // loop's condition sees.
      return std::unexpected(zlibError(z));
    }
    if (!progressed && rc != Z_STREAM_END) break;
  }
  return step;
}

}  // namespace platform::curl
