// The table of search starts, and how far a wall-clock time may lie from its instant.
#include "zone_search.h"

#include <algorithm>
#include <limits>

namespace calx::detail {
namespace {

constexpr std::uint64_t max_buckets = 4096;
constexpr std::size_t max_per_bucket = 8;
constexpr std::int64_t max_reach = 2 * 86400;

std::int64_t count(sys_seconds t) noexcept { return t.time_since_epoch().count(); }

}  // namespace

// One pass over the transitions checks what both aids need and fills the table as it goes.
search_aids make_search_aids(const std::vector<transition>& transitions) {
    const std::size_t n = transitions.size();
    if (n < 2 || n > std::numeric_limits<std::uint16_t>::max()) return {};
    const auto base = static_cast<std::uint64_t>(count(transitions[1].timepoint));
    const auto bucket_of = [base](sys_seconds t) {
        return (static_cast<std::uint64_t>(count(t)) - base) >> search_bucket_shift;
    };
    const std::uint64_t last_bucket = bucket_of(transitions.back().timepoint);
    if (transitions[0].timepoint > transitions[1].timepoint || last_bucket >= max_buckets) return {};

    search_aids aids;
    aids.table.resize(last_bucket + 1);
    std::uint16_t* const table = aids.table.data();
    std::uint64_t filled = 0;  // the buckets before this one hold their entries
    std::int64_t reach = 0;
    std::int64_t previous_key = std::numeric_limits<std::int64_t>::min();
    bool keys_ascend = true;
    std::size_t run = 0;  // transitions so far in the current bucket
    for (std::size_t k = 0; k < n; ++k) {
        const transition& t = transitions[k];
        // The local search's key: the instant read in the offset that begins there.
        const std::int64_t offset = t.info->offset.count();
        std::int64_t key = 0;
        const bool overflows = __builtin_add_overflow(count(t.timepoint), offset, &key);
        keys_ascend &= (-max_reach <= offset) & (offset <= max_reach) & !overflows & (key >= previous_key);
        previous_key = key;
        reach = std::max(reach, offset < 0 ? -offset : offset);
        if (k == 0) continue;
        // Transition k is the first at or after the starts of the buckets after the previous one's, up to
        // its own. A bucket past the last transition's means a later transition lies before this one.
        if (t.timepoint < transitions[k - 1].timepoint) return {};
        const std::uint64_t b = bucket_of(t.timepoint);
        if (b > last_bucket) return {};
        run = b < filled ? run + 1 : 1;
        if (run > max_per_bucket) return {};
        while (filled <= b) table[filled++] = static_cast<std::uint16_t>(k);
    }
    aids.reach = keys_ascend ? reach : -1;
    return aids;
}

}  // namespace calx::detail
