#include "support/hostile_corpus.h"

#include <zlib.h>

#include <cstdint>

#include "support/image_builder.h"
#include "support/render_sources.h"

namespace test_support {
namespace {

std::string Repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A PNG that declares `width` x `height` and carries `rows` of zero bytes, deflated.
std::string DeflatedPng(std::uint32_t width, std::uint32_t height, std::size_t raw_bytes) {
  std::string raw(raw_bytes, '\0');
  uLongf size = compressBound(raw.size());
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), 9);
  z.resize(size);
  const std::string ihdr = test_support::Be32(width) + test_support::Be32(height) +
                           std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n") + test_support::PngChunk("IHDR", ihdr) +
         test_support::PngChunk("IDAT", z) + test_support::PngChunk("IEND", "");
}

}  // namespace

std::vector<HostileSource> HostileCorpus(const std::string& origin) {
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" height=\"64\">";
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'k'; ++c) {
    laughs += std::string("<!ENTITY ") + c + " \"" +
              Repeat(std::string("&") + char(c - 1) + ";", 10) + "\">";
  }
  laughs += "]>" + svg + "<text y=\"20\">&k;</text></svg>";
  const std::string nested = svg + Repeat("<g>", 200000) + "<rect width=\"9\" height=\"9\"/>" +
                             Repeat("</g>", 200000) + "</svg>";
  const std::string million = svg + Repeat("<a/>", 1000000) + "</svg>";
  std::string blur = svg +
                     "<defs><filter id=\"f\" x=\"-100000%\" y=\"-100000%\" width=\"200000%\" "
                     "height=\"200000%\"><feGaussianBlur stdDeviation=\"1e7\"/></filter></defs>";
  blur += Repeat("<rect width=\"64\" height=\"64\" filter=\"url(#f)\"/>", 500) + "</svg>";
  std::string turbulence = svg +
                           "<defs><filter id=\"t\"><feTurbulence baseFrequency=\"0.9\" "
                           "numOctaves=\"10\"/></filter></defs>";
  turbulence += Repeat("<rect width=\"64\" height=\"64\" filter=\"url(#t)\"/>", 3000) + "</svg>";
  return {
      {"entity expansion", laughs, render::SourceKind::kSvg},
      {"a million elements", million, render::SourceKind::kSvg},
      {"deep nesting", nested, render::SourceKind::kSvg},
      {"huge blur filters", blur, render::SourceKind::kSvg},
      {"CPU-heavy filters", turbulence, render::SourceKind::kSvg},
      {"memory-heavy drawing",
       svg + Repeat("<circle cx=\"32\" cy=\"32\" r=\"30\" fill-opacity=\".5\"/>", 300000) +
           "</svg>",
       render::SourceKind::kSvg},
      {"gigantic declared size",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000000\" height=\"100000000\">"
       "<rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>",
       render::SourceKind::kSvg},
      {"tiny declared size, huge content",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0.0001\" height=\"0.0001\" "
       "viewBox=\"0 0 1 1\"><circle r=\"1e9\"/></svg>",
       render::SourceKind::kSvg},
      {"external file image",
       svg + "<image width=\"64\" height=\"64\" xlink:href=\"file:///etc/passwd\"/></svg>",
       render::SourceKind::kSvg},
      {"external file entity",
       "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + svg +
           "<text y=\"20\">&x;</text></svg>",
       render::SourceKind::kSvg},
      {"XInclude of a file",
       svg + "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"file:///etc/passwd\" "
             "parse=\"text\"/></svg>",
       render::SourceKind::kSvg},
      {"loopback image",
       svg + "<image width=\"64\" height=\"64\" href=\"" + origin + "/a.png\"/></svg>",
       render::SourceKind::kSvg},
      {"loopback use", svg + "<use href=\"" + origin + "/b.svg#x\"/></svg>",
       render::SourceKind::kSvg},
      {"loopback style",
       svg + "<style>@import url(" + origin +
           "/c.css);</style><rect width=\"9\" height=\"9\" "
           "fill=\"url(" +
           origin + "/d.svg#p)\"/></svg>",
       render::SourceKind::kSvg},
      {"loopback entity",
       "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY x SYSTEM \"" + origin + "/e.xml\">]>" + svg +
           "<text y=\"20\">&x;</text></svg>",
       render::SourceKind::kSvg},
      {"PNG decompression bomb", DeflatedPng(4096, 4096, 4096 * (4096 * 4 + 1)),
       render::SourceKind::kRaster},
      {"PNG over the pixel bound", DeflatedPng(100000, 100000, 1000), render::SourceKind::kRaster},
      {"PNG with a lying header", DeflatedPng(3000, 3000, 10 * 41), render::SourceKind::kRaster},
      {"truncated PNG", SolidPng(300, 300, kRed).substr(0, 200), render::SourceKind::kRaster},
      {"GIF claiming 65535 x 65535",
       test_support::Gif({.screen_width = 65535,
                          .screen_height = 65535,
                          .global_palette = {{1, 2, 3}, {4, 5, 6}},
                          .width = 1,
                          .height = 1,
                          .pixels = {0}}),
       render::SourceKind::kRaster},
      {"JPEG header only",
       std::string("\xff\xd8\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03\x01\x22\x00"
                   "\x02\x11\x01\x03\x11\x01\xff\xd9",
                   23),
       render::SourceKind::kRaster},
      {"truncated JPEG", SolidJpeg(200, 200, kRed).substr(0, 300), render::SourceKind::kRaster},
      {"ICO entry past the end",
       std::string("\0\0\1\0\1\0\x20\x20\0\0\1\0\x20\0\xff\xff\0\0\xff\xff\0\0", 22),
       render::SourceKind::kRaster},
  };
}

}  // namespace test_support
