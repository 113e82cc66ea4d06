#pragma once

// Blocking frame I/O of the render helper on its socket (see render/protocol/wire.h).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace render::helper {

// The next frame's payload, none at a clean end of stream (the service closed the socket
// between frames), or an error for a short read or a length over `max`.
std::expected<std::optional<std::string>, platform::Error> ReadFrame(int fd, std::size_t max);

// Writes all of `frame`; an error when the peer is gone.
std::expected<void, platform::Error> WriteAll(int fd, std::string_view frame);

}  // namespace render::helper
