// A zone's data from a parsed zone file: its transitions and types, the leap-second correction, the
// removal of transitions that change nothing, the footer rule and the search aids.
#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "zone_search.h"
#include "zones.h"

namespace calx::detail {
namespace {

bool before_transition(sys_seconds tp, const transition& t) noexcept { return tp < t.timepoint; }

bool same_type(const expanded_ttinfo& x, const expanded_ttinfo& y) noexcept {
    return x.offset == y.offset && x.is_dst == y.is_dst && x.abbrev == y.abbrev;
}

// One type per record, in file order.
std::vector<expanded_ttinfo> expand_types(const tzif_file& file) {
    std::vector<expanded_ttinfo> types;
    types.reserve(file.type_count());
    for (std::size_t k = 0; k < file.type_count(); ++k) {
        const ttinfo r = file.type(k);
        types.push_back({seconds{r.tt_utoff}, std::string(file.abbreviation(r)), r.tt_isdst != 0});
    }
    return types;
}

// The file's transitions, each in the type its index names. Instants before min_seconds become
// min_seconds; a zone whose first transition is later gets one there, in the first standard-time type
// (the first type when all are daylight saving time).
// Writes the file's transitions from `out` on; every instant is `TimeType` wide.
template <class TimeType>
void copy_transitions(const tzif_file& file, const std::vector<expanded_ttinfo>& types, transition* out) {
    const char* time = file.times.data();
    for (std::size_t j = 0; j < file.time_count(); ++j, time += sizeof(TimeType)) {
        const sys_seconds t{seconds{big_endian<TimeType>(time)}};
        out[j] = transition{std::max(t, min_seconds), &types[file.type_index(j)]};
    }
}

std::vector<transition> link_transitions(const tzif_file& file, const std::vector<expanded_ttinfo>& types) {
    const bool insert = file.time_count() == 0 || file.time(0) > min_seconds.time_since_epoch().count();
    std::vector<transition> transitions(file.time_count() + (insert ? 1 : 0), transition{min_seconds});
    if (insert) {
        const auto standard = std::find_if(types.begin(), types.end(), [](const auto& t) { return !t.is_dst; });
        transitions.front().info = standard != types.end() ? &*standard : &types.front();
    }
    transition* const stored = transitions.data() + (insert ? 1 : 0);
    if (file.time_size == 4) {
        copy_transitions<std::int32_t>(file, types, stored);
    } else {
        copy_transitions<std::int64_t>(file, types, stored);
    }
    return transitions;
}

// A file that counts leap seconds stores instants on a scale that includes them: the k-th leap second
// stands at its date + (k - 1) there. Every transition after the first leap second's date is moved back
// by the number of leap second positions it has reached. The first transition, at min_seconds, stays.
void correct_for_leap_seconds(std::vector<transition>& transitions, const std::vector<leap_second>& leaps) {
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

// A transition to a type equal in content to the one before it changes nothing; a run of such
// transitions shrinks to its first.
void remove_redundant_transitions(std::vector<transition>& transitions) {
    const auto same = [](const transition& x, const transition& y) { return same_type(*x.info, *y.info); };
    transitions.erase(std::unique(transitions.begin(), transitions.end(), same), transitions.end());
}

// The footer's rule when it has daylight saving and takes over before the end of the calendar: a rule
// without daylight saving has one type, in which the stored transitions already end.
std::shared_ptr<const posix_rule> footer_rule(const tzif_file& file, const tzif_input& in, sys_seconds takeover,
                                              footer_rules& rules) {
    if (file.footer.empty() || takeover >= max_seconds) return nullptr;
    try {
        return rules.rule_of(file.footer);
    } catch (const std::invalid_argument& e) {
        in.reject(std::string("footer: ") + e.what());
    }
}

constexpr std::size_t rule_changes_in_handover = 4;

// The footer, with the zone's transitions around the takeover: the stored ones before it, a transition
// at it unless the rule's type there is the last stored period's, and the rule's first changes after it.
std::unique_ptr<const zone_footer> make_footer(std::shared_ptr<const posix_rule> rule, sys_seconds takeover,
                                               const std::vector<transition>& transitions, std::size_t stored) {
    auto footer = std::make_unique<zone_footer>();
    footer->rule = std::move(rule);
    footer->takeover = takeover;
    const std::size_t first = stored >= 3 ? stored - 3 : 0;
    std::vector<transition>& handover = footer->handover;
    handover.reserve(stored - first + 1 + rule_changes_in_handover);
    handover.assign(transitions.begin() + static_cast<std::ptrdiff_t>(first),
                    transitions.begin() + static_cast<std::ptrdiff_t>(stored));
    period p = rule_period(*footer->rule, takeover);
    if (handover.empty() || !same_type(*handover.back().info, *p.type)) handover.emplace_back(takeover, p.type);
    footer->handover_from_start = first == 0;
    footer->handover_to_end = true;
    for (std::size_t n = 0; n < rule_changes_in_handover; ++n) {
        if (p.end >= max_seconds) break;
        p = rule_period(*footer->rule, p.end);
        handover.emplace_back(p.begin, p.type);
        footer->handover_to_end = n + 1 < rule_changes_in_handover;
    }
    const transition& last = handover.back();
    footer->rule_alone_from = footer->handover_to_end
                                  ? local_seconds::max()
                                  : local_seconds{last.timepoint.time_since_epoch() + last.info->offset};
    return footer;
}

// The search aids and the footer, from the transitions the zone keeps.
void finish(zone_data& data, std::shared_ptr<const posix_rule> rule, sys_seconds takeover) {
    search_aids aids = make_search_aids(data.transitions);
    data.search_start = std::move(aids.table);
    data.local_reach = aids.reach;
    data.stored_periods = data.transitions.size() + 1;
    if (!rule) return;
    const auto before = [](const transition& t, sys_seconds x) { return t.timepoint < x; };
    data.stored_periods =
        static_cast<std::size_t>(std::lower_bound(data.transitions.begin(), data.transitions.end(), takeover, before) -
                                 data.transitions.begin());
    data.footer = make_footer(std::move(rule), takeover, data.transitions, data.stored_periods);
}

}  // namespace

std::shared_ptr<const posix_rule> footer_rules::rule_of(std::string_view tz) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto known = parsed_.find(tz);
    if (known != parsed_.end()) return known->second;
    std::optional<posix_rule> rule = parse_posix_tz(tz).rule;
    std::shared_ptr<const posix_rule> shared = rule ? std::make_shared<const posix_rule>(std::move(*rule)) : nullptr;
    parsed_.emplace(tz, shared);
    return shared;
}

zone_data build_zone(const tzif_file& file, const tzif_input& in, const std::vector<leap_second>& leaps,
                     footer_rules& rules) {
    zone_data data;
    data.types = expand_types(file);
    data.transitions = link_transitions(file, data.types);
    if (file.counts.tzh_leapcnt > 0)
        correct_for_leap_seconds(data.transitions, leaps.empty() ? leap_seconds_of(file, in) : leaps);
    // The rule takes over where the file's stored transitions end, wherever the removal of redundant ones
    // leaves the last kept transition.
    const sys_seconds takeover = data.transitions.back().timepoint;
    std::shared_ptr<const posix_rule> rule = file.version != 0 ? footer_rule(file, in, takeover, rules) : nullptr;
    remove_redundant_transitions(data.transitions);
    finish(data, std::move(rule), takeover);
    return data;
}

zone_data build_zone(const posix_tz& tz) {
    zone_data data;
    data.types.push_back(tz.standard);
    data.transitions.emplace_back(min_seconds, &data.types.front());
    finish(data, tz.rule ? std::make_shared<const posix_rule>(*tz.rule) : nullptr, min_seconds);
    return data;
}

}  // namespace calx::detail
