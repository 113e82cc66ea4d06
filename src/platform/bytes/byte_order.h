#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Numbers of fixed byte order in binary formats (image files, the render helpers' frames).
namespace platform::bytes {

// The byte, or the little- or big-endian number, that starts at byte `i` of `d`. Unchecked: the
// caller has made sure that the bytes are there.
inline std::uint8_t U8(std::string_view d, std::size_t i) {
  return static_cast<std::uint8_t>(d[i]);
}
inline std::uint16_t Le16(std::string_view d, std::size_t i) {
  return static_cast<std::uint16_t>(U8(d, i) | U8(d, i + 1) << 8);
}
inline std::uint32_t Le32(std::string_view d, std::size_t i) {
  return static_cast<std::uint32_t>(Le16(d, i)) | static_cast<std::uint32_t>(Le16(d, i + 2)) << 16;
}
inline std::uint16_t Be16(std::string_view d, std::size_t i) {
  return static_cast<std::uint16_t>(U8(d, i) << 8 | U8(d, i + 1));
}
inline std::uint32_t Be32(std::string_view d, std::size_t i) {
  return static_cast<std::uint32_t>(Be16(d, i)) << 16 | Be16(d, i + 2);
}

// Appends `v` in little-endian order.
inline void PutLe16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void PutLe32(std::string& out, std::uint32_t v) {
  PutLe16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  PutLe16(out, static_cast<std::uint16_t>(v >> 16));
}

// Appends `v` in big-endian order.
inline void PutBe32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace platform::bytes
