// A zone's queries find their period from a table of search starts, or, in a zone whose file defeats the
// table, by a search over all its transitions. Either way the answers are those of the plain binary search
// over the transitions, which these tests work out on their own for instants around every transition,
// every table bucket and the ends of time, and hand to the one wall-clock classifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/tzif_writer.h"
#include "zones.h"

namespace calx::detail {
namespace {

constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 86400;
constexpr std::int64_t year = 365 * day;
constexpr std::int64_t bucket = std::int64_t{1} << 24;  // the table's bucket: 2^24 seconds
constexpr std::int64_t far = std::int64_t{1} << 62;

// A zone file whose transitions go to the types of `offsets` in turn, from the second on, so that none
// repeats the first, which the zone also holds before its first transition. Odd types are daylight saving.
std::string zone_file(const std::vector<std::int64_t>& times, const std::vector<std::int32_t>& offsets) {
    test::tzif_block b;
    b.times = times;
    for (std::size_t i = 0; i < times.size(); ++i)
        b.indices.push_back(static_cast<std::uint8_t>((i + 1) % offsets.size()));
    for (std::size_t k = 0; k < offsets.size(); ++k)
        b.types.push_back({offsets[k], k % 2 == 1, static_cast<std::uint8_t>(2 * k)});
    for (std::size_t k = 0; k < offsets.size(); ++k) b.chars += std::string{char('A' + k), '\0'};
    return test::write_tzif({.v2 = b});
}

std::unique_ptr<time_zone> load(const std::string& bytes) {
    auto zone = std::make_unique<time_zone>("Test/Zone", undocumented{});
    std::istringstream in(bytes);
    zone_loader::load(*zone, in, "Test/Zone");
    return zone;
}

sys_seconds at(std::int64_t s) { return sys_seconds{seconds{s}}; }

// The period that ends at transition i, and the two plain binary searches; the wall-clock answer comes
// from the general classifier, given the periods around the time that the plain search finds.
period plain_period(const std::vector<transition>& t, std::size_t i) {
    const std::size_t from = i == 0 ? 0 : i - 1;
    const std::size_t until = i == 0 ? 1 : i;
    return {i == 0 ? min_seconds : t[from].timepoint, until == t.size() ? max_seconds : t[until].timepoint,
            t[from].info};
}

sys_info plain_utc(const std::vector<transition>& t, sys_seconds tp) {
    const auto i =
        std::upper_bound(t.begin(), t.end(), tp, [](sys_seconds x, const transition& tr) { return x < tr.timepoint; });
    return to_sys_info(plain_period(t, static_cast<std::size_t>(i - t.begin())));
}

local_info plain_local(const std::vector<transition>& t, local_seconds tp) {
    const auto found = std::upper_bound(t.begin(), t.end(), tp, [](local_seconds x, const transition& tr) {
        return sys_seconds{x.time_since_epoch() - tr.info->offset} < tr.timepoint;
    });
    const auto i = static_cast<std::size_t>(found - t.begin());
    periods_around p{};
    p.here = plain_period(t, i);
    p.has_before = i != 0;
    if (p.has_before) p.before = plain_period(t, i - 1);
    p.has_after = i != t.size();
    if (p.has_after) p.after = plain_period(t, i + 1);
    return classify(tp, p);
}

bool same(const sys_info& x, const sys_info& y) {
    return x.begin == y.begin && x.end == y.end && x.offset == y.offset && x.save == y.save && x.abbrev == y.abbrev;
}

// Instants at and beside every transition and every bucket start, at the ends of time, and at random.
std::vector<std::int64_t> probes(const std::vector<transition>& t) {
    std::vector<std::int64_t> out = {-far, min_seconds.time_since_epoch().count() - 1,
                                     max_seconds.time_since_epoch().count(), far};
    for (const transition& tr : t) {
        for (std::int64_t d : {-1, 0, 1}) {
            out.push_back(tr.timepoint.time_since_epoch().count() + d);
            out.push_back(tr.timepoint.time_since_epoch().count() + tr.info->offset.count() + d);
        }
    }
    if (t.size() < 2) return out;
    const std::int64_t first = t[1].timepoint.time_since_epoch().count();
    const std::int64_t last = t.back().timepoint.time_since_epoch().count();
    for (std::int64_t b = first; b <= last + bucket && b - first <= 5000 * bucket; b += bucket) {
        for (std::int64_t d : {-1, 0, 1}) out.push_back(b + d);
    }
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::int64_t> any(first - 10 * year, std::max(last, first) + 10 * year);
    for (int k = 0; k < 2000; ++k) out.push_back(any(rng));
    return out;
}

TEST(ZoneSearch, AnswersAsThePlainSearchInEveryLayout) {
    std::vector<std::int64_t> seasons;
    for (std::int64_t y = 1900; y < 2038; ++y) {
        const std::int64_t jan1 = (y - 1970) * year + (y - 1969) / 4 * day;
        seasons.push_back(jan1 + 80 * day + 2 * hour);
        seasons.push_back(jan1 + 300 * day + hour);
    }
    std::vector<std::int64_t> on_buckets;
    for (std::int64_t k = 0; k < 40; ++k) on_buckets.push_back(1000000000 + k * bucket);
    std::vector<std::int64_t> crowded = {1000000000};
    for (std::int64_t k = 1; k <= 12; ++k) crowded.push_back(1000000000 + k * hour);
    crowded.push_back(1000000000 + 3 * year);

    struct case_ {
        const char* layout;
        std::vector<std::int64_t> times;
        std::vector<std::int32_t> offsets;
    };
    const std::int32_t h = static_cast<std::int32_t>(hour);
    const case_ cases[] = {
        {"a change twice a year for 138 years", seasons, {-5 * h, -4 * h}},
        {"every transition at the start of a bucket", on_buckets, {h, 2 * h}},
        {"transitions 2000 years apart: too many buckets", {-2000000000, 2000000000 + 2000 * year}, {h, 2 * h}},
        {"thirteen transitions within a day: a crowded bucket", crowded, {h, 2 * h}},
        {"offsets of three days: the local search cannot start from the table", seasons, {-72 * h, 72 * h}},
        {"clocks put back by more than the time since the last change: the local keys do not ascend",
         {1000000000, 1000000000 + hour, 1000000000 + 3 * day},
         {h, 5 * h}},
        {"instants out of order", {1000000000 + day, 1000000000, 1000000000 + 2 * day}, {h, 2 * h}},
        {"no transition in the file", {}, {h}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.layout);
        const std::unique_ptr<time_zone> zone = load(zone_file(c.times, c.offsets));
        const std::vector<transition>& t = zone_loader::transitions(*zone);
        int differing = 0;
        for (const std::int64_t s : probes(t)) {
            const sys_info utc = zone->get_info_impl(at(s));
            const local_info local = zone->get_info_impl(local_seconds{seconds{s}});
            const local_info expected = plain_local(t, local_seconds{seconds{s}});
            const bool ok = same(utc, plain_utc(t, at(s))) && local.result == expected.result &&
                            same(local.first, expected.first) && same(local.second, expected.second);
            if (!ok && ++differing <= 3) ADD_FAILURE() << "differs at " << s;
        }
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
}  // namespace calx::detail
