#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace test_support {

// Hands `check` damaged copies of the valid file `good` (not empty), for decoders that must
// fail cleanly on any input: every prefix, each a copy of exactly that many bytes so that ASan
// sees a read past its end; every byte flipped with 0x01, 0x80 and 0xFF; and 300 copies with one
// to four random bytes replaced, half of them also cut short, drawn from `seed` so that a failure
// replays. Each call runs under a SCOPED_TRACE that names the damage.
void ForEachDamagedCopy(std::string_view good, std::uint32_t seed,
                        const std::function<void(const std::string&)>& check);

}  // namespace test_support
