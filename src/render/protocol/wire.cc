#include "render/protocol/wire.h"

#include <utility>

#include "platform/bytes/byte_order.h"

namespace render::wire {

const platform::ErrorKind kBadFrame{"render: bad frame"};

namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kReplyOk = 0;
constexpr std::uint8_t kReplyError = 1;

platform::Error BadFrame(std::string_view what) {
  return platform::Error("render: bad frame: " + std::string(what), kBadFrame);
}

using platform::bytes::Le16;
using platform::bytes::Le32;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;
using platform::bytes::U8;

void PutU8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }

// A frame announcing `payload_size` bytes, its header written, with room for `room` more.
std::string StartFrame(std::size_t payload_size, std::size_t room) {
  std::string frame;
  frame.reserve(kHeaderBytes + room);
  PutLe32(frame, static_cast<std::uint32_t>(payload_size));
  return frame;
}

bool ValidEdge(int edge) { return edge >= 1 && edge <= kMaxEdge; }

}  // namespace

std::expected<std::size_t, platform::Error> PayloadLength(std::string_view header,
                                                          std::size_t max) {
  if (header.size() != kHeaderBytes) return std::unexpected(BadFrame("short header"));
  const std::size_t length = static_cast<std::size_t>(Le32(header, 0));
  if (length == 0) return std::unexpected(BadFrame("empty payload"));
  if (length > max) return std::unexpected(BadFrame("payload too long"));
  return length;
}

std::expected<std::string, platform::Error> EncodeJobHeader(const Job& job,
                                                            std::size_t source_size) {
  if (!ValidEdge(job.size)) return std::unexpected(platform::Error("render: size out of range"));
  if (source_size == 0) return std::unexpected(platform::Error("render: empty source"));
  if (source_size > kMaxSourceBytes) {
    return std::unexpected(platform::Error("render: source too large"));
  }
  std::string frame = StartFrame(kJobPrefixBytes + source_size, kJobPrefixBytes);
  PutU8(frame, kVersion);
  PutLe16(frame, static_cast<std::uint16_t>(job.size));
  PutU8(frame, static_cast<std::uint8_t>(job.output));
  PutU8(frame, static_cast<std::uint8_t>(job.theme));
  PutU8(frame, static_cast<std::uint8_t>(job.kind));
  return frame;
}

std::expected<JobView, platform::Error> DecodeJob(std::string_view payload) {
  if (payload.size() <= kJobPrefixBytes) return std::unexpected(BadFrame("short job"));
  if (U8(payload, 0) != kVersion) return std::unexpected(BadFrame("unknown version"));
  JobView view;
  view.job.size = Le16(payload, 1);
  if (!ValidEdge(view.job.size)) return std::unexpected(BadFrame("size out of range"));
  const std::uint8_t output = U8(payload, 3);
  const std::uint8_t theme = U8(payload, 4);
  const std::uint8_t kind = U8(payload, 5);
  if (output > static_cast<std::uint8_t>(Output::kWebp)) {
    return std::unexpected(BadFrame("unknown output"));
  }
  if (theme > static_cast<std::uint8_t>(Theme::kLight)) {
    return std::unexpected(BadFrame("unknown theme"));
  }
  if (kind > static_cast<std::uint8_t>(SourceKind::kSvg)) {
    return std::unexpected(BadFrame("unknown source kind"));
  }
  view.job.output = static_cast<Output>(output);
  view.job.theme = static_cast<Theme>(theme);
  view.job.kind = static_cast<SourceKind>(kind);
  view.source = payload.substr(kJobPrefixBytes);
  return view;
}

std::string EncodeReply(const std::expected<Rendered, platform::Error>& reply) {
  if (reply && reply->bytes.size() <= kMaxImageBytes && ValidEdge(reply->width) &&
      ValidEdge(reply->height)) {
    std::string frame = StartFrame(kReplyPrefixBytes + reply->bytes.size(),
                                   kReplyPrefixBytes + reply->bytes.size());
    PutU8(frame, kReplyOk);
    PutLe16(frame, static_cast<std::uint16_t>(reply->width));
    PutLe16(frame, static_cast<std::uint16_t>(reply->height));
    PutU8(frame, static_cast<std::uint8_t>(reply->contentType == ContentType(Output::kWebp)
                                               ? Output::kWebp
                                               : Output::kPng));
    frame.append(reply->bytes);
    return frame;
  }
  std::string_view message = reply ? std::string_view("render: rendered image out of bounds")
                                   : std::string_view(reply.error().message());
  if (message.empty()) message = "render: failed";
  message = message.substr(0, kMaxMessageBytes);
  std::string frame = StartFrame(1 + message.size(), 1 + message.size());
  PutU8(frame, kReplyError);
  frame.append(message);
  return frame;
}

std::string EncodeReady() {
  std::string frame = StartFrame(kReadyPayload.size(), kReadyPayload.size());
  frame.append(kReadyPayload);
  return frame;
}

std::expected<std::expected<Rendered, platform::Error>, platform::Error> DecodeReply(
    std::string_view payload) {
  if (payload.empty()) return std::unexpected(BadFrame("empty reply"));
  const std::uint8_t status = U8(payload, 0);
  if (status == kReplyError) {
    const std::string_view message = payload.substr(1);
    if (message.empty() || message.size() > kMaxMessageBytes) {
      return std::unexpected(BadFrame("error message out of bounds"));
    }
    return std::expected<Rendered, platform::Error>(std::unexpect,
                                                    platform::Error(std::string(message)));
  }
  if (status != kReplyOk) return std::unexpected(BadFrame("unknown reply status"));
  if (payload.size() <= kReplyPrefixBytes) return std::unexpected(BadFrame("short reply"));
  Rendered rendered;
  rendered.width = Le16(payload, 1);
  rendered.height = Le16(payload, 3);
  const std::uint8_t output = U8(payload, 5);
  if (!ValidEdge(rendered.width) || !ValidEdge(rendered.height)) {
    return std::unexpected(BadFrame("image size out of range"));
  }
  if (output > static_cast<std::uint8_t>(Output::kWebp)) {
    return std::unexpected(BadFrame("unknown output"));
  }
  rendered.contentType = std::string(ContentType(static_cast<Output>(output)));
  rendered.bytes = std::string(payload.substr(kReplyPrefixBytes));
  return std::expected<Rendered, platform::Error>(std::move(rendered));
}

}  // namespace render::wire
