# Writes OUTPUT, a C++ source that defines pelorid::internal::embeddedAssets() over the files
# FILES (names joined by ",") of folder DIR.
#   cmake -DDIR=assets -DFILES=a.css,b.png -DOUTPUT=embedded_assets_data.cc -P embed_assets.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../../cmake/EmbedBytes.cmake")
string(REPLACE "," ";" files "${FILES}")
list(SORT files)
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS files)
  embed_bytes("${DIR}/${name}" bytes)
  string(APPEND arrays "// ${name}\nconstexpr unsigned char kFile${index}[] = {\n${bytes}\n};\n\n")
  string(APPEND entries "      {\"${name}\", View(kFile${index}, sizeof kFile${index})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${DIR} by embed_assets.cmake; do not edit.
#include \"pelorid/pages/embedded_assets.h\"

namespace pelorid::internal {
namespace {

${arrays}std::string_view View(const unsigned char* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

}  // namespace

std::span<const embeddedFile> embeddedAssets() {
  static const embeddedFile files[] = {
${entries}  };
  return files;
}

}  // namespace pelorid::internal
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
