// The instants of a zone that a property test samples.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "calx/tz.h"

namespace calx::test {

// The instants of a zone worth checking in [from, until) (seconds since 1970): each change of its clocks and
// the second before, and `random` more drawn from `rng`.
std::vector<std::int64_t> instants_of(const time_zone& z, std::int64_t from, std::int64_t until, int random,
                                      std::mt19937_64& rng);

}  // namespace calx::test
