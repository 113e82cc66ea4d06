# Writes OUTPUT, a C++ source that defines fonts::NotoSansRegularBytes() over the bytes of INPUT.
#   cmake -DINPUT=font.ttf -DOUTPUT=noto_sans_regular_data.cc -P embed_font.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "embed_font: ${INPUT} is empty")
endif()
# Sixteen bytes per line keeps the generated file readable in an editor.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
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
