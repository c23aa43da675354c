// Zones: building a zone's data from a parsed zone file, loading it once on first use, and the queries.
//   zone_build.cpp  a parsed file (or a TZ string) to the data a zone answers from
//   time_zone.cpp   the zone record, its once-only loading, and its queries
//   zone_sources.cpp  the zones a program makes: from a file, its bytes, a TZ string, a fixed offset
// A zone knows where its file lies only through its origin, which the database that made it provides.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "calx/tz.h"
#include "period.h"
#include "posix_rule.h"
#include "tzif.h"

namespace calx::detail {

// The footer rules of a collection of zones, each parsed once: most zones share their TZ string with
// others (a whole tree holds a few dozen distinct ones).
class footer_rules {
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const posix_rule>, std::less<>> parsed_;

public:
    // The daylight-saving rule of a TZ string; null when it has none. Throws std::invalid_argument as
    // parse_posix_tz does.
    std::shared_ptr<const posix_rule> rule_of(std::string_view tz);
};

// What a zone needs from the collection it belongs to when it loads: where its file lies, which leap
// seconds correct a file that counts them, and the footer rules it shares with the others.
class zone_origin {
public:
    // The path of the file of the zone named `name`.
    virtual std::string path_of(const std::string& name) const = 0;
    // The leap seconds that correct a file carrying the leap-second records `from_file`, in ascending
    // order. An origin that has no list of its own takes the file's.
    virtual std::vector<leap_second> correcting_leap_seconds(const std::vector<leap_second>& from_file) const = 0;
    footer_rules& rules() const noexcept { return rules_; }

protected:
    ~zone_origin() = default;

private:
    mutable footer_rules rules_;
};

// The origin of a zone made without one: the machine's zoneinfo tree, and the leap seconds of the newest
// database. The database layer, which owns both, provides it.
const zone_origin& machine_origin();

// Where `zone` loads from: its own origin, or the machine's tree for a zone made without one.
const zone_origin& origin_of(const time_zone& zone);

// A zone loads once: the first load that succeeds sets `loaded`, and one that throws leaves it clear
// for the next use. (std::call_once would leave later callers waiting for ever after a throw under
// ThreadSanitizer, whose pthread_once does not expect one.)
struct load_flag {
    std::atomic<bool> loaded{false};
    std::mutex mutex;
    std::shared_ptr<const zone_origin> origin;  // where the zone loads from; none for a zone made loaded
};

// A zone file's footer rule, from the instant it takes over: the file's last stored transition. The
// zone's periods are the stored transitions' before that instant and the rule's after it, joined into
// one where the two sides have the same type. `handover` holds the zone's transitions around the join:
// from the third-last stored transition before the takeover (or the zone's first) through the rule's
// first four changes after it; after those the rule alone answers.
struct zone_footer {
    std::shared_ptr<const posix_rule> rule;
    sys_seconds takeover;
    std::vector<transition> handover;
    bool handover_from_start;  // handover begins with the zone's first transition
    bool handover_to_end;      // nothing follows handover's last transition: the rule has no more changes
    // Wall-clock times from here on lie past the handover: its last transition's, in the offset it brings
    // (far beyond every time when nothing follows the handover).
    local_seconds rule_alone_from;
};

// Everything a loaded zone holds.
struct zone_data {
    std::vector<transition> transitions;  // the stored transitions: the first at min_seconds, no redundant one
    std::vector<expanded_ttinfo> types;   // every local time type of the file, in file order
    // The searches start from a table: entry b is the number of transitions before the start of bucket b
    // (2^24 seconds from the second transition on); empty when the transitions defeat it.
    std::vector<std::uint16_t> search_start;
    // The largest offset of a transition, for a local search that starts from the table; -1 when the
    // local search must run over all transitions.
    std::int64_t local_reach = -1;
    // The periods that end at transitions before this position are the stored transitions' alone; the
    // footer answers for the rest (the size + 1 when there is no footer).
    std::size_t stored_periods = 0;
    std::unique_ptr<const zone_footer> footer;
};

// The data of a zone file. `leaps` are the leap seconds that correct a file with leap-second records
// (the file's own when empty); `rules` parse its footer, or share a rule parsed before. Throws
// std::runtime_error "<path>: footer: ..." for a TZ string that does not parse.
zone_data build_zone(const tzif_file& file, const tzif_input& in, const std::vector<leap_second>& leaps,
                     footer_rules& rules);
// The data of a zone that a TZ string describes throughout.
zone_data build_zone(const posix_tz& tz);

// The library's own access to a zone's private members, for the loader and its tests.
struct zone_loader {
    // Loads `zone` from the bytes in `in` as its first use does, so that its queries answer from it; `path`
    // names the bytes in errors, `leaps` correct them as build_zone says. The zone changes only when the
    // whole load succeeds.
    static void load(time_zone& zone, tzif_input in, const std::vector<leap_second>& leaps = {});
    static void load(time_zone& zone, std::istream& in, const std::string& path,
                     const std::vector<leap_second>& leaps = {});
    // Makes `data` the zone's, loaded.
    static void install(time_zone& zone, zone_data data);
    // Makes `zone` load from `origin` on its first use.
    static void set_origin(time_zone& zone, std::shared_ptr<const zone_origin> origin) noexcept;
    // The origin `zone` loads from; null for a zone made without one, which loads from machine_origin().
    static const std::shared_ptr<const zone_origin>& origin(const time_zone& zone) noexcept {
        return zone.adjusted_->origin;
    }

    // What a loaded zone holds, for the loader's tests.
    static const std::vector<transition>& transitions(const time_zone& zone) noexcept { return zone.transitions_; }
    static const std::vector<expanded_ttinfo>& ttinfos(const time_zone& zone) noexcept { return zone.ttinfos_; }
    static const zone_footer* footer(const time_zone& zone) noexcept { return zone.footer_.get(); }
};

}  // namespace calx::detail
