// Loading a zone once, and the two queries.
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <fstream>
#include <iterator>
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

}  // namespace

namespace detail {

void zone_loader::load(time_zone& zone, std::istream& in, const std::string& path) {
    tzif_input file = tzif_input::read_all(in, path);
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
    // Moving the vectors keeps their storage, so every info pointer still points into ttinfos_.
    zone.transitions_ = std::move(staged.transitions_);
    zone.ttinfos_ = std::move(staged.ttinfos_);
    zone.rule_ = std::move(rule);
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

void time_zone::init_impl() {
    const std::string path = detail::get_tz_dir() + '/' + name_;
    // Opening or reading a FIFO or a device can block for ever, and every thread waiting for this zone
    // with it: a zone file is a regular file.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw std::runtime_error(path + ": not a regular file");
    std::ifstream file(path);
    if (!file.is_open()) throw std::runtime_error("Unable to open " + path);
    detail::zone_loader::load(*this, file, path);
}

sys_info time_zone::load_sys_info(std::vector<detail::transition>::const_iterator i) const {
    assert(!transitions_.empty());
    const bool at_first = i == transitions_.begin();
    const auto from = at_first ? i : std::prev(i);
    const auto until = at_first ? std::next(i) : i;
    const detail::expanded_ttinfo& type = *from->info;
    return {at_first ? detail::min_seconds : from->timepoint,
            until == transitions_.end() ? detail::max_seconds : until->timepoint, type.offset,
            minutes{type.is_dst ? 1 : 0}, type.abbrev};
}

sys_info time_zone::get_info_impl(sys_seconds tp) const {
    init();
    if (rule_) return detail::to_sys_info(zone_period(transitions_, *rule_, tp));
    return load_sys_info(std::upper_bound(transitions_.begin(), transitions_.end(), tp, before_transition));
}

local_info time_zone::get_info_impl(local_seconds tp) const {
    init();
    local_info r{};
    // Each transition is tested with the offset that begins at it.
    auto tr = std::upper_bound(transitions_.begin(), transitions_.end(), tp,
                               [](local_seconds l, const auto& t) { return utc_of(l, t.info->offset) < t.timepoint; });
    if (rule_) {
        // The search below reads the periods ending at tr - 1, tr and tr + 1; once the last of them
        // may run into the rule, the answer comes from the periods as the rule shapes them.
        const auto takeover = std::lower_bound(transitions_.begin(), transitions_.end(), rule_->takes_over,
                                               [](const auto& t, sys_seconds b) { return t.timepoint < b; });
        if (std::distance(transitions_.cbegin(), tr) + 1 >= std::distance(transitions_.cbegin(), takeover)) {
            return detail::local_info_from_periods(
                tp, [this](sys_seconds t) { return zone_period(transitions_, *rule_, t); });
        }
    }
    r.first = load_sys_info(tr);
    if (utc_of(tp, r.first.offset) < r.first.begin + days{1} && tr != transitions_.begin()) {
        // Close after the period's start: the time may also lie in the period before, an overlap.
        r.second = load_sys_info(--tr);
        if (utc_of(tp, r.second.offset) < r.second.end && r.first.end != r.second.end) {
            r.result = local_info::ambiguous;
            std::swap(r.first, r.second);
        } else {
            r.second = sys_info{};
        }
        return r;
    }
    if (utc_of(tp, r.first.offset) >= r.first.end && tr != transitions_.end()) {
        // Past the period's end: the clocks jumped over the time if the next period has not begun.
        r.second = load_sys_info(++tr);
        if (utc_of(tp, r.second.offset) < r.second.begin) {
            r.result = local_info::nonexistent;
        } else {
            r.second = sys_info{};
        }
    }
    return r;
}

}  // namespace calx
