// The table of search starts: which transitions a search steps from.
#include "zone_search.h"

#include <limits>

namespace calx::detail {
namespace {

template <class Clock>
std::int64_t count(std::chrono::time_point<Clock, seconds> t) noexcept {
    return t.time_since_epoch().count();
}

constexpr std::uint64_t max_buckets = 4096;
constexpr std::size_t max_per_bucket = 8;

std::vector<std::uint16_t> search_start_table(const std::vector<transition>& transitions) {
    const std::size_t n = transitions.size();
    if (n < 2 || n > std::numeric_limits<std::uint16_t>::max()) return {};
    const auto base = static_cast<std::uint64_t>(count(transitions[1].timepoint));
    const auto bucket_of = [base](sys_seconds t) {
        return (static_cast<std::uint64_t>(count(t)) - base) >> search_bucket_shift;
    };
    const std::uint64_t last_bucket = bucket_of(transitions.back().timepoint);
    if (transitions[0].timepoint > transitions[1].timepoint || last_bucket >= max_buckets) return {};
    std::vector<std::uint16_t> table(last_bucket + 1);
    // Transition k is the first at or after the starts of the buckets after the previous one's, up to its own.
    std::uint64_t filled = 0;  // the buckets before this one hold their entries
    std::size_t run = 0;       // transitions so far in the current bucket
    for (std::size_t k = 1; k < n; ++k) {
        if (transitions[k].timepoint < transitions[k - 1].timepoint) return {};
        const std::uint64_t b = bucket_of(transitions[k].timepoint);
        // Past the last transition's bucket: a later transition lies before this one, so they do not ascend.
        if (b > last_bucket) return {};
        run = b < filled ? run + 1 : 1;
        if (run > max_per_bucket) return {};
        while (filled <= b) table[filled++] = static_cast<std::uint16_t>(k);
    }
    return table;
}

std::int64_t local_search_reach(const std::vector<transition>& transitions) {
    constexpr std::int64_t max_reach = 2 * 86400;
    std::int64_t reach = 0;
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    for (const transition& t : transitions) {
        const std::int64_t offset = t.info->offset.count();
        std::int64_t key = 0;
        if (offset < -max_reach || offset > max_reach || __builtin_add_overflow(count(t.timepoint), offset, &key) ||
            key < previous)
            return -1;
        previous = key;
        reach = std::max(reach, offset < 0 ? -offset : offset);
    }
    return reach;
}

}  // namespace

search_aids make_search_aids(const std::vector<transition>& transitions) {
    search_aids aids;
    aids.table = search_start_table(transitions);
    if (!aids.table.empty()) aids.reach = local_search_reach(transitions);
    return aids;
}

}  // namespace calx::detail
