#include "support/damaged_copies.h"

#include <gtest/gtest.h>

#include <random>

namespace test_support {

void ForEachDamagedCopy(std::string_view good, std::uint32_t seed,
                        const std::function<void(const std::string&)>& check) {
  for (std::size_t n = 0; n < good.size(); ++n) {
    const std::string cut(good.substr(0, n));
    SCOPED_TRACE(::testing::Message() << "cut at " << n);
    check(cut);
  }
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (char mask : {'\x01', '\x80', '\xFF'}) {
      std::string bad(good);
      bad[i] = static_cast<char>(bad[i] ^ mask);
      SCOPED_TRACE(::testing::Message()
                   << "byte " << i << " ^ " << int(static_cast<unsigned char>(mask)));
      check(bad);
    }
  }
  std::mt19937 rng(seed);
  for (int round = 0; round < 300; ++round) {
    std::string bad(good);
    const int changes = 1 + static_cast<int>(rng() % 4);
    // Positions can repeat and a drawn byte can equal the old one, so fewer bytes than `changes`
    // may differ.
    for (int k = 0; k < changes; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
    // The remainder is below the current size, so this shortens: 10 bytes become 0 to 9.
    if (rng() % 2 == 0) bad.resize(rng() % bad.size());
    SCOPED_TRACE(::testing::Message() << "random round " << round);
    check(bad);
  }
}

}  // namespace test_support
