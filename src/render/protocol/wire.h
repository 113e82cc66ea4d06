#pragma once

// The frames between the service and a render helper, over a stream socket. The helper first
// sends one ready frame; then every job gets one reply, in order. Every frame is a
// 4-byte little-endian payload length and the payload. A job's payload: version, edge (16 bits),
// output, theme, source kind, then the source bytes. A reply's payload: a status byte, then on
// success width and height (16 bits each), the output and the image bytes; on failure the error
// message. Readers check every length against the limits below before they allocate or read.
// All functions are pure and thread-safe.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "render/protocol/job.h"

namespace render::wire {

inline constexpr std::size_t kHeaderBytes = 4;
// Sources larger than any icon body the service keeps are refused before they are sent.
inline constexpr std::size_t kMaxSourceBytes = std::size_t{16} << 20;
inline constexpr std::size_t kJobPrefixBytes = 6;
inline constexpr std::size_t kMaxJobPayload = kJobPrefixBytes + kMaxSourceBytes;
// A PNG of kMaxEdge x kMaxEdge RGBA pixels stays below this even when it does not compress.
inline constexpr std::size_t kMaxImageBytes = std::size_t{32} << 20;
inline constexpr std::size_t kReplyPrefixBytes = 6;
inline constexpr std::size_t kMaxReplyPayload = kReplyPrefixBytes + kMaxImageBytes;
// Longer error messages are cut to this many bytes.
inline constexpr std::size_t kMaxMessageBytes = 1024;

// A frame that breaks the rules above: a length out of bounds, a field out of range, a
// truncated payload. The pool treats it as a helper fault.
extern const platform::ErrorKind kBadFrame;

// The payload length announced by the 4-byte `header`. Fails (kBadFrame) for a header of
// another size, an empty payload, or one longer than `max`.
std::expected<std::size_t, platform::Error> PayloadLength(std::string_view header, std::size_t max);

// The start of a job's frame: length header and the fields before the source, whose
// `source_size` bytes follow it on the socket. Fails for an edge outside 1..kMaxEdge, an empty
// source, or one over kMaxSourceBytes.
std::expected<std::string, platform::Error> EncodeJobHeader(const Job& job,
                                                            std::size_t source_size);

// A decoded job; `source` points into the payload it was read from.
struct JobView {
  Job job;
  std::string_view source;
};
// Reads a job's payload (without the length header). Fails (kBadFrame) for an unknown version,
// an edge outside 1..kMaxEdge, an unknown output, theme or kind, or an empty source.
std::expected<JobView, platform::Error> DecodeJob(std::string_view payload);

// The whole frame of a reply: the rendered image, or the error's message (cut to
// kMaxMessageBytes). An image over kMaxImageBytes is sent as an error instead.
std::string EncodeReply(const std::expected<Rendered, platform::Error>& reply);

// Reads a reply's payload. The outer result fails (kBadFrame) for a malformed payload; the inner
// one is what the helper answered: the image, or its error message as an error.
std::expected<std::expected<Rendered, platform::Error>, platform::Error> DecodeReply(
    std::string_view payload);

// The frame a helper sends once, when it is ready for jobs, and the payload of that frame.
inline constexpr std::string_view kReadyPayload = "pelorid-render ready";
std::string EncodeReady();

}  // namespace render::wire
