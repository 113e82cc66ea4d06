#include "tessaron/model/formats.h"

#include "platform/text/list.h"

namespace tessaron {
namespace {

constexpr ImageFormat kFormats[] = {
#include "tessaron/model/formats_table.inc"
};

std::vector<std::string> namesWhere(bool (*keep)(const ImageFormat&)) {
  std::vector<std::string> names;
  for (const ImageFormat& format : kFormats) {
    if (keep(format)) names.emplace_back(format.name);
  }
  return names;
}

}  // namespace

bool ImageFormat::OptedInBy(std::span<const std::string> named) const {
  return acceptance != FormatAcceptance::kOptIn || platform::text::Contains(named, name);
}

std::span<const ImageFormat> ImageFormats() { return kFormats; }

const ImageFormat* FindImageFormat(std::string_view name) {
  for (const ImageFormat& format : kFormats) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

const std::vector<std::string>& DefaultFormats() {
  static const std::vector<std::string> formats =
      namesWhere([](const ImageFormat& f) { return f.acceptance == FormatAcceptance::kDefault; });
  return formats;
}

const std::vector<std::string>& ReadableFormats() {
  static const std::vector<std::string> formats =
      namesWhere([](const ImageFormat&) { return true; });
  return formats;
}

std::string FormatOfReader(std::string_view reader) {
  for (const ImageFormat& format : kFormats) {
    if (!format.reader.empty() && format.reader == reader) return std::string(format.name);
  }
  return std::string(reader);
}

}  // namespace tessaron
