#pragma once

// The fixture site of the discovery benchmarks: "/" declares `links` icons ("/i/N.png"),
// "/hostile" declares `hostileLinks` more ("/h/N.png"); every other path is a 32 x 32 PNG that
// answers after `iconDelay`.

#include <chrono>
#include <memory>
#include <string>

#include "support/fixture_server.h"
#include "support/images.h"

namespace bench {

inline test_support::Handler BenchSiteHandler(int links, int hostileLinks,
                                              std::chrono::milliseconds iconDelay) {
  auto page = std::make_shared<std::string>("<!DOCTYPE html><html><head><title>bench</title>");
  for (int i = 0; i < links; ++i) {
    *page += "<link rel=\"icon\" sizes=\"32x32\" href=\"/i/" + std::to_string(i) + ".png\">";
  }
  *page += "</head><body>bench</body></html>";
  auto hostile = std::make_shared<std::string>("<!DOCTYPE html><html><head>");
  for (int i = 0; i < hostileLinks; ++i) {
    *hostile += "<link rel=\"icon\" href=\"/h/" + std::to_string(i) + ".png\">";
  }
  *hostile += "</head></html>";
  auto png = std::make_shared<const std::string>(test_support::Png(32, 32));
  return [page, hostile, png, iconDelay](const test_support::Request& r) {
    test_support::Reply reply;
    if (r.target == "/" || r.target == "/hostile") {
      reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
      reply.body = r.target == "/" ? *page : *hostile;
    } else {
      reply.headers = {{"Content-Type", "image/png"}};
      reply.body = *png;
      reply.headerDelay = iconDelay;
    }
    return reply;
  };
}

}  // namespace bench
