// The zone record, its once-only loading, and its two queries.
#include <algorithm>
#include <cassert>
#include <ios>
#include <stdexcept>

#include "zone_search.h"
#include "zones.h"

namespace calx {
namespace {

// Far beyond every period, and far enough from the limits that subtracting an offset cannot overflow.
constexpr local_seconds far_past{seconds{-(std::int64_t{1} << 62)}};
constexpr local_seconds far_future{seconds{std::int64_t{1} << 62}};

// The footer's period that holds at tp, an instant at or after the last stored period's start: from the
// handover's transitions while they reach, then from the rule alone.
detail::period footer_period(const detail::zone_footer& footer, sys_seconds tp) noexcept {
    const std::vector<detail::transition>& h = footer.handover;
    if (!footer.handover_to_end && tp >= h.back().timepoint) return detail::rule_period(*footer.rule, tp);
    const auto i = static_cast<std::size_t>(
        std::upper_bound(h.begin(), h.end(), tp,
                         [](sys_seconds x, const detail::transition& t) { return x < t.timepoint; }) -
        h.begin());
    return detail::period_ending_at(h.data(), h.size(), i);
}

local_info rule_local_info(const detail::posix_rule& rule, local_seconds tp) noexcept;

// The answer for a wall-clock time near or after the footer's takeover, from the handover's transitions
// while they hold the periods around it, then from the rule's changes of the years around it.
local_info footer_local_info(const detail::zone_footer& footer, local_seconds tp) noexcept {
    if (tp < footer.rule_alone_from) {
        const std::vector<detail::transition>& h = footer.handover;
        const std::size_t i =
            std::max<std::size_t>(detail::local_position(h.data(), h.size(), tp), footer.handover_from_start ? 0 : 2);
        if (i + 1 < h.size() || footer.handover_to_end)
            return detail::classify(tp, detail::periods_at(h.data(), h.size(), i));
    }
    return rule_local_info(*footer.rule, tp);
}

// The answer for a wall-clock time from the rule's changes of the years around it.
local_info rule_local_info(const detail::posix_rule& rule, local_seconds tp) noexcept {
    // Past the calendar's last day every answer is the last period's.
    const local_seconds l = std::min(tp, local_seconds{detail::max_seconds.time_since_epoch() + days{2}});
    detail::rule_year first = detail::rule_year::containing(l.time_since_epoch().count()).previous();
    for (;;) {
        const std::array<detail::transition, 6> changes = rule.changes_of_years(first);
        // Changes at or after the end of the calendar are none of the zone's: the run ends before them.
        std::size_t n = changes.size();
        while (n > 0 && changes[n - 1].timepoint >= detail::max_seconds) --n;
        const bool to_end = n < changes.size();
        const std::size_t at = detail::local_position(changes.data(), n, l);
        if (at < 2) {
            first = first.previous();
        } else if (at + 1 >= n && !to_end) {
            first = first.next();
        } else {
            return detail::classify(l, detail::periods_at(changes.data(), n, at));
        }
    }
}

}  // namespace

namespace detail {

void zone_loader::load(time_zone& zone, tzif_input in, const std::vector<leap_second>& leaps) {
    const tzif_file file = read_tzif(in, {"init_impl", 2255, "v == v2"});
    footer_rules rules;
    install(zone, build_zone(file, in, leaps, rules));
}

void zone_loader::install(time_zone& zone, zone_data data) {
    std::lock_guard<std::mutex> lock(zone.adjusted_->mutex);
    zone.load_data(std::move(data));
    zone.adjusted_->loaded.store(true, std::memory_order_release);
}

void zone_loader::load(time_zone& zone, std::istream& in, const std::string& path,
                       const std::vector<leap_second>& leaps) {
    load(zone, tzif_input::read_all(in, path), leaps);
}

const zone_origin& origin_of(const time_zone& zone) {
    const std::shared_ptr<const zone_origin>& origin = zone_loader::origin(zone);
    return origin ? *origin : machine_origin();
}

void zone_loader::set_origin(time_zone& zone, std::shared_ptr<const zone_origin> origin) noexcept {
    zone.adjusted_->origin = std::move(origin);
}

}  // namespace detail

// The flag lives on the heap so that the zone can move while the database is built.
time_zone::time_zone(const std::string& name, detail::undocumented)
    : name_(name), adjusted_(std::make_unique<detail::load_flag>()) {}

time_zone::time_zone(time_zone&& other) noexcept = default;

time_zone& time_zone::operator=(time_zone&& other) noexcept = default;

time_zone::~time_zone() = default;

const std::string& time_zone::name() const noexcept { return name_; }

// std::string compares its characters as unsigned bytes, a proper prefix first.
bool operator<(const time_zone& x, const time_zone& y) noexcept { return x.name_ < y.name_; }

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
    const detail::zone_origin& origin = detail::origin_of(*this);
    detail::tzif_input in = detail::tzif_input::read_file(origin.path_of(name_));
    const detail::tzif_file file = detail::read_tzif(in, {"init_impl", 2255, "v == v2"});
    std::vector<leap_second> leaps;
    if (file.counts.tzh_leapcnt > 0) leaps = origin.correcting_leap_seconds(detail::leap_seconds_of(file, in));
    load_data(detail::build_zone(file, in, leaps, origin.rules()));
}

// Moving the vectors keeps their storage, so every info pointer still points into ttinfos_.
void time_zone::load_data(detail::zone_data&& data) noexcept {
    transitions_ = std::move(data.transitions);
    ttinfos_ = std::move(data.types);
    search_start_ = std::move(data.search_start);
    local_reach_ = data.local_reach;
    stored_periods_ = data.stored_periods;
    footer_ = std::move(data.footer);
}

sys_info time_zone::load_sys_info(std::vector<detail::transition>::const_iterator i) const {
    assert(!transitions_.empty());
    return detail::to_sys_info(detail::period_ending_at(transitions_.data(), transitions_.size(),
                                                        static_cast<std::size_t>(i - transitions_.begin())));
}

detail::period time_zone::period_at(sys_seconds tp) const noexcept {
    // The period ending at the first transition is the one ending at the second.
    const std::size_t i =
        std::max<std::size_t>(detail::transitions_up_to(transitions_, search_start_, tp.time_since_epoch().count()), 1);
    if (i < stored_periods_) return detail::period_ending_at(transitions_.data(), transitions_.size(), i);
    return footer_period(*footer_, tp);
}

sys_info time_zone::get_info_impl(sys_seconds tp) const {
    // The flag is read here, so that a loaded zone costs one load of it and no call.
    if (!adjusted_->loaded.load(std::memory_order_acquire)) init();
    return detail::to_sys_info(period_at(tp));
}

// Neighbouring periods always differ in offset, abbreviation or daylight mark: the load removed the
// transitions that change nothing, and the handover joins equal periods.
std::optional<zone_transition> time_zone::next_transition_after(sys_seconds tp) const {
    init();
    const detail::period here = period_at(tp);
    if (here.end >= detail::max_seconds) return std::nullopt;
    return zone_transition{here.end, detail::to_sys_info(here), detail::to_sys_info(period_at(here.end))};
}

std::optional<zone_transition> time_zone::prev_transition_before(sys_seconds tp) const {
    init();
    if (tp <= detail::min_seconds) return std::nullopt;
    const detail::period here = period_at(tp - seconds{1});
    if (here.begin <= detail::min_seconds) return std::nullopt;
    return zone_transition{here.begin, detail::to_sys_info(period_at(here.begin - seconds{1})),
                           detail::to_sys_info(here)};
}

local_info time_zone::get_info_impl(local_seconds tp) const {
    if (!adjusted_->loaded.load(std::memory_order_acquire)) init();
    const local_seconds l = std::clamp(tp, far_past, far_future);
    // Far past the stored transitions only the footer's rule answers.
    if (footer_ != nullptr && l >= footer_->rule_alone_from) return rule_local_info(*footer_->rule, l);
    const std::size_t i = detail::local_search(transitions_, search_start_, local_reach_, l);
    // The answer reads the periods ending at i - 1, i and i + 1.
    if (std::min(i + 1, transitions_.size()) < stored_periods_)
        return detail::classify(l, detail::periods_at(transitions_.data(), transitions_.size(), i));
    return footer_local_info(*footer_, l);
}

}  // namespace calx
