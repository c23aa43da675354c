// Finding a zone's period fast: a table of search starts made at load, and the two searches that use it.
// The searches are inline because every query runs one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calx/tz.h"
#include "period.h"

namespace calx::detail {

// Bucket b of the table covers 2^24 seconds (194 days) from the second transition on and holds the
// number of transitions before its start, so that a search steps over the one or two transitions of a
// bucket at most, whatever the order of the queries.
inline constexpr int search_bucket_shift = 24;

// What the searches start from: the table, or none when the transitions do not ascend, are fewer than
// two or too many for its entries, span too many buckets or crowd too many into one (a search then runs
// over all of them); and how far a wall-clock time may lie from the instant it names, for a local search
// that starts from the table: the largest offset of any transition. The reach is -1 when there is no
// table, when an offset exceeds two days, or when the keys of the local search, each transition's instant
// plus the offset that begins there, do not ascend, which no compiled zone file gives; that search then
// runs over all transitions.
struct search_aids {
    std::vector<std::uint16_t> table;
    std::int64_t reach = -1;
};

search_aids make_search_aids(const std::vector<transition>& transitions);

// The number of transitions at or before the instant t (seconds since 1970): std::upper_bound's position.
inline std::size_t transitions_up_to(const std::vector<transition>& transitions,
                                     const std::vector<std::uint16_t>& table, std::int64_t t) noexcept {
    if (table.empty()) {
        return static_cast<std::size_t>(std::upper_bound(transitions.begin(), transitions.end(), t,
                                                         [](std::int64_t x, const transition& tr) {
                                                             return x < tr.timepoint.time_since_epoch().count();
                                                         }) -
                                        transitions.begin());
    }
    const std::int64_t base = transitions[1].timepoint.time_since_epoch().count();
    if (t < base) return t < transitions[0].timepoint.time_since_epoch().count() ? 0 : 1;
    const std::uint64_t b = (std::uint64_t(t) - std::uint64_t(base)) >> search_bucket_shift;
    if (b >= table.size()) return transitions.size();
    std::size_t i = table[b];
    while (i < transitions.size() && transitions[i].timepoint.time_since_epoch().count() <= t) ++i;
    return i;
}

// The local_position of a wall-clock time among the transitions (period.h). With keys that ascend
// (reach >= 0) it lies at or after the first transition later than tp - reach, and a step or two from
// there finds it; otherwise a binary search over all of them does.
inline std::size_t local_search(const std::vector<transition>& transitions, const std::vector<std::uint16_t>& table,
                                std::int64_t reach, local_seconds tp) noexcept {
    if (reach < 0) {
        return static_cast<std::size_t>(std::upper_bound(transitions.begin(), transitions.end(), tp,
                                                         [](local_seconds l, const transition& t) {
                                                             return utc_of(l, t.info->offset) < t.timepoint;
                                                         }) -
                                        transitions.begin());
    }
    const std::int64_t l = tp.time_since_epoch().count();
    std::int64_t earliest = 0;
    std::size_t i = __builtin_sub_overflow(l, reach, &earliest) ? 0 : transitions_up_to(transitions, table, earliest);
    while (i < transitions.size() &&
           transitions[i].timepoint.time_since_epoch().count() + transitions[i].info->offset.count() <= l)
        ++i;
    return i;
}

}  // namespace calx::detail
