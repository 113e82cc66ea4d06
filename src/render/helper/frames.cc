#include "render/helper/frames.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "render/protocol/wire.h"

namespace render::helper {
namespace {

// Reads exactly `n` bytes; returns how many arrived before the end of stream.
std::expected<std::size_t, platform::Error> ReadExactly(int fd, char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, out + got, n - got);
    if (r == 0) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::Error(std::string("render: read: ") + std::strerror(errno)));
    }
    got += static_cast<std::size_t>(r);
  }
  return got;
}

}  // namespace

std::expected<std::optional<std::string>, platform::Error> ReadFrame(int fd, std::size_t max) {
  char header[wire::kHeaderBytes];
  auto got = ReadExactly(fd, header, sizeof header);
  if (!got) return std::unexpected(std::move(got.error()));
  if (*got == 0) return std::optional<std::string>();
  auto length = wire::PayloadLength(std::string_view(header, *got), max);
  if (!length) return std::unexpected(std::move(length.error()));
  std::string payload(*length, '\0');
  got = ReadExactly(fd, payload.data(), payload.size());
  if (!got) return std::unexpected(std::move(got.error()));
  if (*got != payload.size()) return std::unexpected(platform::Error("render: truncated frame"));
  return std::optional<std::string>(std::move(payload));
}

std::expected<void, platform::Error> WriteAll(int fd, std::string_view frame) {
  while (!frame.empty()) {
    // MSG_NOSIGNAL: a service that went away ends this process through the error, not SIGPIPE.
    const ssize_t w = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(
          platform::Error(std::string("render: write: ") + std::strerror(errno)));
    }
    frame.remove_prefix(static_cast<std::size_t>(w));
  }
  return {};
}

}  // namespace render::helper
