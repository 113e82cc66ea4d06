#include "pelorid/icon/letter_choice.h"

#include "lettericon/path.h"
#include "pelorid/server/work.h"

namespace pelorid {

std::string siteLetter(const tessaron::SiteURL& site) {
  return site.URL() ? lettericon::MainLetterOfHost(site.URL()->HostAndPort()) : "";
}

boost::asio::awaitable<std::optional<platform::image::Rgba>> siteColor(
    const server& srv, const tessaron::IconFinder& finder, std::vector<std::string> optedIn) {
  const tessaron::IconFinder* f = &finder;
  auto found = onWorkThreads(
      srv, [f, optedIn = std::move(optedIn)] { return f->MainColorForIcons(optedIn); });
  co_return co_await std::move(found);
}

std::optional<lettericon::Color> letterColor(std::optional<platform::image::Rgba> found,
                                             std::string_view fallbackColor) {
  // The colour finder leaves alpha 0: only R, G and B count.
  if (found) return lettericon::Color{found->r, found->g, found->b, 0xFF};
  if (!fallbackColor.empty()) {
    if (auto parsed = lettericon::ColorFromHex(fallbackColor)) return *parsed;
  }
  return std::nullopt;
}

}  // namespace pelorid
