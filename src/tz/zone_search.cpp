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

}  // namespace

std::vector<std::uint16_t> search_start_table(const std::vector<transition>& transitions) {
    const std::size_t n = transitions.size();
    if (n < 2 || n > std::numeric_limits<std::uint16_t>::max()) return {};
    const std::int64_t base = count(transitions[1].timepoint);
    const auto bucket_of = [base](sys_seconds t) {
        return (std::uint64_t(count(t)) - std::uint64_t(base)) >> search_bucket_shift;
    };
    if (transitions[0].timepoint > transitions[1].timepoint || bucket_of(transitions.back().timepoint) >= max_buckets)
        return {};
    std::vector<std::uint16_t> table(bucket_of(transitions.back().timepoint) + 1);
    // Transition k is the first at or after the starts of the buckets after the previous one's, up to its own.
    std::uint64_t filled = 0;  // the buckets before this one hold their entries
    std::size_t run = 0;       // transitions so far in the current bucket
    for (std::size_t k = 1; k < n; ++k) {
        if (transitions[k].timepoint < transitions[k - 1].timepoint) return {};
        const std::uint64_t b = bucket_of(transitions[k].timepoint);
        // Past the last transition's bucket: a later transition lies before this one, so they do not ascend.
        if (b >= table.size()) return {};
        run = k > 1 && b < filled ? run + 1 : 1;
        if (run > max_per_bucket) return {};
        if (b + 1 > filled) {
            std::fill(table.begin() + static_cast<std::ptrdiff_t>(filled),
                      table.begin() + static_cast<std::ptrdiff_t>(b + 1), static_cast<std::uint16_t>(k));
            filled = b + 1;
        }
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

}  // namespace calx::detail
