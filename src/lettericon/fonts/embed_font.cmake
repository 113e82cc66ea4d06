# Writes OUTPUT, a C++ source that defines fonts::NotoSansRegularBytes() over the bytes of INPUT.
#   cmake -DINPUT=font.ttf -DOUTPUT=noto_sans_regular_data.cc -P embed_font.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../../cmake/EmbedBytes.cmake")
embed_bytes("${INPUT}" bytes)
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} by embed_font.cmake; do not edit.
#include \"lettericon/fonts/noto_sans_regular.h\"

namespace fonts {
namespace {

alignas(16) constexpr unsigned char kNotoSansRegular[] = {
${bytes}
};

}  // namespace

std::span<const unsigned char> NotoSansRegularBytes() { return kNotoSansRegular; }

}  // namespace fonts
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
