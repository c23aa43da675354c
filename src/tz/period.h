// Periods of a zone: the instants [begin, end) over which one local time type holds, what a query
// answers for them, and the one routine that says whether a wall-clock time names one instant, none or
// two. The stored transitions of a zone file and its footer rule both answer through these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "calx/tz.h"

namespace calx::detail {

// 00:00:00 of -32767-01-01: every loaded zone's first transition lies here, and none lies before it.
inline constexpr sys_seconds min_seconds = sys_days{year::min() / min_day};
// 00:00:00 of 32767-12-31, the start of the calendar's last day: the end of a zone's last period.
inline constexpr sys_seconds max_seconds = sys_days{year::max() / max_day};

// The instants [begin, end) over which one local time type holds.
struct period {
    sys_seconds begin;
    sys_seconds end;
    const expanded_ttinfo* type;
};

inline sys_info to_sys_info(const period& p) {
    return {p.begin, p.end, p.type->offset, minutes{p.type->is_dst ? 1 : 0}, p.type->abbrev};
}

// The UTC instant that a wall-clock time names under an offset.
inline sys_seconds utc_of(local_seconds tp, seconds offset) noexcept {
    return sys_seconds{tp.time_since_epoch() - offset};
}

// The period that ends at position i of transitions t[0], ..., t[size - 1] (i from 0 to size): it begins
// at t[i - 1] and ends at t[i], or at max_seconds for i == size. Position 0 stands for the first period
// too, which begins at min_seconds. The transitions run on before t[0] unless t[0] is a zone's first,
// and after t[size - 1] unless nothing follows it: the caller asks only for periods the run holds.
inline period period_ending_at(const transition* t, std::size_t size, std::size_t i) noexcept {
    const std::size_t from = i == 0 ? 0 : i - 1;
    const std::size_t until = i == 0 ? 1 : i;
    return {i == 0 ? min_seconds : t[from].timepoint, until == size ? max_seconds : t[until].timepoint, t[from].info};
}

// The number of transitions t[0], ..., t[size - 1] that the wall-clock time comes at or after, each read in
// the offset that begins there: the position of the first t[i] with utc_of(tp, t[i]'s offset) < t[i].
inline std::size_t local_position(const transition* t, std::size_t size, local_seconds tp) noexcept {
    std::size_t i = 0;
    while (i < size && utc_of(tp, t[i].info->offset) >= t[i].timepoint) ++i;
    return i;
}

// The periods around a wall-clock time. `here` ends at its local_position among a zone's transitions
// (which is not its first); `before` ends at the position before (has_before), `after` at the position
// after (has_after).
struct periods_around {
    period before;
    period here;
    period after;
    bool has_before;
    bool has_after;
};

// Whether a wall-clock time names one instant, none or two. The time is read in the offset of `here`;
// when that instant lies within a day after here's start, the period before may hold it as well (an
// overlap); when it lies at or after here's end, the clocks may have jumped past it (a gap).
inline local_info classify(local_seconds tp, const periods_around& p) {
    const sys_seconds u = utc_of(tp, p.here.type->offset);
    local_info::result_kind kind = local_info::unique;
    const period* first = &p.here;
    const period* second = nullptr;
    // Within a day after here's start; the day comes off u, which lies far from the limits, not onto a
    // start that a broken file may put anywhere.
    if (u - days{1} < p.here.begin && p.has_before) {
        if (utc_of(tp, p.before.type->offset) < p.before.end && p.here.end != p.before.end) {
            kind = local_info::ambiguous;
            first = &p.before;
            second = &p.here;
        }
    } else if (u >= p.here.end && p.has_after && utc_of(tp, p.after.type->offset) < p.after.begin) {
        kind = local_info::nonexistent;
        second = &p.after;
    }
    // One answer is built, whichever the kind.
    local_info answer{kind, to_sys_info(*first), {}};
    if (second != nullptr) answer.second = to_sys_info(*second);
    return answer;
}

// The periods around the wall-clock time whose local_position is i among t[0], ..., t[size - 1]. A run
// that does not begin with the zone's first transition must put i at 2 or later, and one that is followed
// by more transitions must put i + 1 before its end.
inline periods_around periods_at(const transition* t, std::size_t size, std::size_t i) noexcept {
    periods_around p{};
    p.here = period_ending_at(t, size, i);
    p.has_before = i != 0;
    if (p.has_before) p.before = period_ending_at(t, size, i - 1);
    p.has_after = i != size;
    if (p.has_after) p.after = period_ending_at(t, size, i + 1);
    return p;
}

}  // namespace calx::detail
