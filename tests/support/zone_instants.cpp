/*
 * Walks the zone's periods from one end to the next, then adds uniformly drawn instants.
 */
#include "support/zone_instants.h"

namespace calx::test {

std::vector<std::int64_t> instants_of(const time_zone& z, std::int64_t from, std::int64_t until, int random,
                                      std::mt19937_64& rng) {
    const auto utc = [](std::int64_t s) { return sys_seconds{seconds{s}}; };
    std::vector<std::int64_t> instants;
    // Periods are half-open, so asking at p.end yields the following one. A change exactly at
    // `from` or `until` is not listed.
    for (sys_info p = z.get_info(utc(from)); p.end < utc(until); p = z.get_info(p.end)) {
        instants.push_back(p.end.time_since_epoch().count() - 1);
        instants.push_back(p.end.time_since_epoch().count());
    }
    std::uniform_int_distribution<std::int64_t> any(from, until - 1);
    for (int i = 0; i < random; ++i) instants.push_back(any(rng));
    return instants;
}

}  // namespace calx::test
