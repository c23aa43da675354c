// Loading a zone once, and the two queries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <ios>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "internal.h"

namespace calx {
namespace {

// The UTC instant that a wall-clock time names under an offset.
sys_seconds utc_of(local_seconds tp, seconds offset) noexcept { return sys_seconds{tp.time_since_epoch() - offset}; }

bool before_transition(sys_seconds tp, const detail::transition& t) noexcept { return tp < t.timepoint; }

// A file that counts leap seconds stores instants on a scale that includes them: the k-th leap second
// of the database's list stands at its date + (k - 1) there. Every transition after the first leap
// second's date is moved back by the number of leap second positions it has reached. The first
// transition, at min_seconds, stays where it is.
void correct_for_leap_seconds(std::vector<detail::transition>& transitions) {
    const tzdb& db = get_tzdb_list().front();
    std::lock_guard<std::mutex> lock(detail::leap_seconds_mutex());
    const std::vector<leap_second>& leaps = db.leap_seconds;
    if (leaps.empty()) return;
    auto t =
        std::upper_bound(std::next(transitions.begin()), transitions.end(), leaps.front().date(), before_transition);
    auto p = leaps.begin();
    seconds n{0};
    for (; t != transitions.end(); ++t) {
        // Past the last leap second n stays put, however late the instant.
        while (p != leaps.end() && t->timepoint - n >= p->date()) {
            ++n;
            ++p;
        }
        t->timepoint -= n;
    }
}

bool same_type(const detail::expanded_ttinfo& x, const detail::expanded_ttinfo& y) noexcept {
    return x.offset == y.offset && x.is_dst == y.is_dst && x.abbrev == y.abbrev;
}

// A transition to a type equal in content to the one before it changes nothing; a run of such
// transitions shrinks to its first.
void remove_redundant_transitions(std::vector<detail::transition>& transitions) {
    const auto same = [](const detail::transition& x, const detail::transition& y) {
        return same_type(*x.info, *y.info);
    };
    transitions.erase(std::unique(transitions.begin(), transitions.end(), same), transitions.end());
}

// The footer's rule, in force from `takes_over` on; null for a footer without daylight saving, whose
// one type the stored transitions already end in, and for stored transitions that reach the end of the
// calendar.
std::unique_ptr<const detail::zone_rule> footer_rule(std::optional<detail::posix_tz> footer, sys_seconds takes_over) {
    if (!footer || !footer->rule || takes_over >= detail::max_seconds) return nullptr;
    footer->rule->takes_over = takes_over;
    return std::make_unique<const detail::zone_rule>(std::move(*footer->rule));
}

// The stored period that holds at tp; one at or before min_seconds gets the first period.
detail::period stored_period(const std::vector<detail::transition>& transitions, sys_seconds tp) {
    const auto until = std::upper_bound(std::next(transitions.begin()), transitions.end(), tp, before_transition);
    const auto from = std::prev(until);
    return {from->timepoint, until == transitions.end() ? detail::max_seconds : until->timepoint, from->info};
}

// The period that holds at tp in a zone with a footer rule: the stored transitions before the rule
// takes over, the rule's from then on. The period that runs up to the takeover and the rule's first
// one are a single period when their types are equal.
detail::period zone_period(const std::vector<detail::transition>& transitions, const detail::zone_rule& rule,
                           sys_seconds tp) {
    const sys_seconds takeover = rule.takes_over;
    if (tp < takeover && takeover > detail::min_seconds) {
        detail::period p = stored_period(transitions, tp);
        if (p.end >= takeover) {
            const detail::period next = detail::rule_period(rule, takeover);
            p.end = same_type(*p.type, *next.type) ? next.end : takeover;
        }
        return p;
    }
    detail::period p = detail::rule_period(rule, tp);
    if (p.begin <= takeover) {
        p.begin = takeover;
        if (takeover > detail::min_seconds) {
            const detail::period before = stored_period(transitions, takeover - seconds{1});
            if (same_type(*before.type, *p.type)) p.begin = before.begin;
        }
    }
    return p;
}

// The position of the first transition at or after tp.
std::size_t first_at_or_after(const std::vector<detail::transition>& transitions, sys_seconds tp) {
    const auto before = [](const detail::transition& t, sys_seconds x) { return t.timepoint < x; };
    return static_cast<std::size_t>(std::lower_bound(transitions.begin(), transitions.end(), tp, before) -
                                    transitions.begin());
}

// The period that ends at the transition at position i, i from 0 to the size: load_sys_info's period.
detail::period period_ending_at(const std::vector<detail::transition>& transitions, std::size_t i) noexcept {
    const std::size_t from = i == 0 ? 0 : i - 1;
    const std::size_t until = i == 0 ? 1 : i;
    return {i == 0 ? detail::min_seconds : transitions[from].timepoint,
            until == transitions.size() ? detail::max_seconds : transitions[until].timepoint, transitions[from].info};
}

template <class Clock>
std::int64_t count(std::chrono::time_point<Clock, seconds> t) noexcept {
    return t.time_since_epoch().count();
}

// The searches start from a table: bucket b covers 2^24 seconds (194 days) from the first transition
// after min_seconds on and holds the number of transitions before its start, so that a search steps
// over the one or two transitions of a bucket at most, whatever the order of the queries.
constexpr int bucket_shift = 24;
constexpr std::uint64_t max_buckets = 4096;
constexpr std::size_t max_per_bucket = 8;

// The table, or none when the transitions do not ascend, are fewer than two or too many for its
// entries, span more than max_buckets or crowd more than max_per_bucket into one; a search then runs
// over all of them.
std::vector<std::uint16_t> search_start_table(const std::vector<detail::transition>& transitions) {
    const std::size_t n = transitions.size();
    if (n < 2 || n > std::numeric_limits<std::uint16_t>::max()) return {};
    const std::int64_t base = count(transitions[1].timepoint);
    const auto bucket_of = [base](sys_seconds t) {
        return (std::uint64_t(count(t)) - std::uint64_t(base)) >> bucket_shift;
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

// The number of transitions at or before t: the position std::upper_bound finds. The table is not empty.
std::size_t transitions_up_to(const std::vector<detail::transition>& transitions,
                              const std::vector<std::uint16_t>& table, std::int64_t t) noexcept {
    const std::int64_t base = count(transitions[1].timepoint);
    if (t < base) return t < count(transitions[0].timepoint) ? 0 : 1;
    const std::uint64_t b = (std::uint64_t(t) - std::uint64_t(base)) >> bucket_shift;
    if (b >= table.size()) return transitions.size();
    std::size_t i = table[b];
    while (i < transitions.size() && count(transitions[i].timepoint) <= t) ++i;
    return i;
}

// How far a wall-clock time may lie from the instant it names, for a search that starts from the
// instant's table entry: the largest offset of any transition. -1 when an offset exceeds two days, or
// when the keys of the local search, each transition's instant plus the offset that begins there, do
// not ascend, which no compiled zone file gives; that search then runs over all transitions.
std::int64_t local_search_reach(const std::vector<detail::transition>& transitions) {
    constexpr std::int64_t max_reach = 2 * 86400;
    std::int64_t reach = 0;
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    for (const detail::transition& t : transitions) {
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

// The first transition t at which utc_of(tp, t's offset) < t's instant: std::upper_bound with that test.
// With keys that ascend (reach >= 0) it lies at or after the first transition later than tp - reach, and
// a step or two from there finds it.
std::size_t local_search(const std::vector<detail::transition>& transitions, const std::vector<std::uint16_t>& table,
                         std::int64_t reach, local_seconds tp) noexcept {
    if (reach < 0) {
        return static_cast<std::size_t>(
            std::upper_bound(transitions.begin(), transitions.end(), tp,
                             [](local_seconds l, const auto& t) { return utc_of(l, t.info->offset) < t.timepoint; }) -
            transitions.begin());
    }
    const std::int64_t l = count(tp);
    std::int64_t earliest = 0;
    std::size_t i = __builtin_sub_overflow(l, reach, &earliest) ? 0 : transitions_up_to(transitions, table, earliest);
    while (i < transitions.size() && count(transitions[i].timepoint) + transitions[i].info->offset.count() <= l) ++i;
    return i;
}

// Closes a file descriptor when it goes out of scope.
struct file_descriptor {
    int fd;
    ~file_descriptor() { ::close(fd); }
};

// The bytes of a zone file. Opening or reading a FIFO or a device could block for ever, and with it every
// thread that waits for the zone: the open does not wait, and anything but a regular file is refused.
detail::tzif_input read_zone_file(const std::string& path) {
    const file_descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat st {};
    if (file.fd < 0) {
        // A socket cannot be opened, but it is named for what it is, as a FIFO is.
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw std::runtime_error(path + ": not a regular file");
        throw std::runtime_error("Unable to open " + path);
    }
    if (::fstat(file.fd, &st) != 0) throw std::ios_base::failure(path + ": cannot read the file");
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(path + ": not a regular file");
    return detail::tzif_input::read_fd(file.fd, static_cast<std::size_t>(st.st_size), path);
}

}  // namespace

namespace detail {

void zone_loader::load(time_zone& zone, std::istream& in, const std::string& path) {
    load(zone, tzif_input::read_all(in, path));
}

void zone_loader::load(time_zone& zone, tzif_input file) {
    const tzif_header header = seek_last_block(file, {"init_impl", 2255, "v == v2"});
    const tzif_counts& c = header.counts;
    time_zone staged(zone.name_, undocumented{});
    if (header.version == 0) {
        staged.load_data<std::int32_t>(file, c.tzh_leapcnt, c.tzh_timecnt, c.tzh_typecnt, c.tzh_charcnt);
    } else {
        staged.load_data<std::int64_t>(file, c.tzh_leapcnt, c.tzh_timecnt, c.tzh_typecnt, c.tzh_charcnt);
    }
    if (c.tzh_leapcnt > 0) correct_for_leap_seconds(staged.transitions_);
    // The rule takes over where the file's stored transitions end, wherever redundant ones leave the
    // last kept transition.
    std::unique_ptr<const zone_rule> rule;
    if (header.version != 0) rule = footer_rule(read_footer(file, header.footer), staged.transitions_.back().timepoint);
    remove_redundant_transitions(staged.transitions_);
    std::vector<std::uint16_t> table = search_start_table(staged.transitions_);
    const std::int64_t reach = table.empty() ? -1 : local_search_reach(staged.transitions_);
    const std::size_t rule_start = rule ? first_at_or_after(staged.transitions_, rule->takes_over) : 0;
    // Moving the vectors keeps their storage, so every info pointer still points into ttinfos_.
    zone.transitions_ = std::move(staged.transitions_);
    zone.ttinfos_ = std::move(staged.ttinfos_);
    zone.rule_ = std::move(rule);
    zone.search_start_ = std::move(table);
    zone.local_reach_ = reach;
    zone.rule_start_ = rule_start;
}

void zone_loader::load_for_use(time_zone& zone, std::istream& in, const std::string& path) {
    std::lock_guard<std::mutex> lock(zone.adjusted_->mutex);
    load(zone, in, path);
    zone.adjusted_->loaded.store(true, std::memory_order_release);
}

}  // namespace detail

void time_zone::init() const {
    detail::load_flag& flag = *adjusted_;
    if (flag.loaded.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(flag.mutex);
    if (flag.loaded.load(std::memory_order_relaxed)) return;
    // Loading fills the zone in place: its data is part of its constant value once loaded.
    const_cast<time_zone*>(this)->init_impl();
    flag.loaded.store(true, std::memory_order_release);
}

void time_zone::init_impl() { detail::zone_loader::load(*this, read_zone_file(detail::get_tz_dir() + '/' + name_)); }

sys_info time_zone::load_sys_info(std::vector<detail::transition>::const_iterator i) const {
    assert(!transitions_.empty());
    return detail::to_sys_info(period_ending_at(transitions_, static_cast<std::size_t>(i - transitions_.begin())));
}

sys_info time_zone::get_info_impl(sys_seconds tp) const {
    // The flag is read here, so that a loaded zone costs one load of it and no call.
    if (!adjusted_->loaded.load(std::memory_order_acquire)) init();
    const std::size_t i = search_start_.empty()
                              ? static_cast<std::size_t>(
                                    std::upper_bound(transitions_.begin(), transitions_.end(), tp, before_transition) -
                                    transitions_.begin())
                              : transitions_up_to(transitions_, search_start_, count(tp));
    const detail::period p = period_ending_at(transitions_, i);
    // A period that reaches the takeover is shaped by the rule as well.
    if (rule_ && p.end >= rule_->takes_over) return detail::to_sys_info(zone_period(transitions_, *rule_, tp));
    return detail::to_sys_info(p);
}

local_info time_zone::get_info_impl(local_seconds tp) const {
    if (!adjusted_->loaded.load(std::memory_order_acquire)) init();
    const std::size_t tr = local_search(transitions_, search_start_, local_reach_, tp);
    // The answer reads the periods ending at tr - 1, tr and tr + 1; once the last of them may run into
    // the rule, it comes from the periods as the rule shapes them.
    if (rule_ && tr + 1 >= rule_start_) {
        return detail::local_info_from_periods(tp,
                                               [this](sys_seconds t) { return zone_period(transitions_, *rule_, t); });
    }
    const detail::period here = period_ending_at(transitions_, tr);
    if (utc_of(tp, here.type->offset) < here.begin + days{1} && tr != 0) {
        // Close after the period's start: the time may also lie in the period before, an overlap.
        const detail::period before = period_ending_at(transitions_, tr - 1);
        if (utc_of(tp, before.type->offset) < before.end && here.end != before.end)
            return {local_info::ambiguous, detail::to_sys_info(before), detail::to_sys_info(here)};
        return {local_info::unique, detail::to_sys_info(here), {}};
    }
    if (utc_of(tp, here.type->offset) >= here.end && tr != transitions_.size()) {
        // Past the period's end: the clocks jumped over the time if the next period has not begun.
        const detail::period after = period_ending_at(transitions_, tr + 1);
        if (utc_of(tp, after.type->offset) < after.begin)
            return {local_info::nonexistent, detail::to_sys_info(here), detail::to_sys_info(after)};
    }
    return {local_info::unique, detail::to_sys_info(here), {}};
}

}  // namespace calx
