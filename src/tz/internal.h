// What the files of src/tz share, and nothing more. Everything here has hidden visibility: the shared
// library exports only what the public headers mark CALX_EXPORT.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calx/tz.h"

namespace calx::detail {

// ---- The zoneinfo directory and the scan (scan.cpp) -------------------------------------------------

// The zoneinfo directory, discovered from /etc/localtime on the first successful call. Never ends in "/".
const std::string& get_tz_dir();
// Builds a complete database from the zoneinfo tree: zones sorted by name, leap seconds, version.
std::unique_ptr<tzdb> init_tzdb();

// ---- Leap second sources (leap_seconds.cpp) ---------------------------------------------------------

// The leap seconds of the first source under the zoneinfo directory that opens.
std::vector<leap_second> find_read_and_leap_seconds();
// The two text grammars, on an open stream.
std::vector<leap_second> read_leapseconds(std::istream& in);
std::vector<leap_second> read_leap_seconds_list(std::istream& in);

// ---- The TZif reader (tzif.cpp) ---------------------------------------------------------------------

// The leap-second records of the last data block of a TZif stream.
std::vector<leap_second> load_just_leaps(std::istream& in);

// ---- The footer rule (posix_rule.cpp) ---------------------------------------------------------------

// A rule date of a POSIX TZ string: Jn (1-365, February 29 never counted), n (0-365), or Mm.w.d.
struct rule_date {
    enum kind_t { julian_1, julian_0, month_week_day };
    kind_t kind;
    int day;           // Jn: 1-365; n: 0-365; Mm.w.d: d, 0 (Sunday) to 6
    int week;          // Mm.w.d: 1-5, 5 meaning the last such weekday of the month
    int month;         // Mm.w.d: 1-12
    std::int32_t time; // seconds after local midnight, -167 h to 167 h
};

// The daylight-saving rule of a zone file's footer, in force from `takes_over` on.
struct zone_rule {
    expanded_ttinfo standard;  // is_dst false
    expanded_ttinfo daylight;  // is_dst true
    rule_date start;           // daylight saving begins, in standard local time
    rule_date end;             // daylight saving ends, in daylight local time
    sys_seconds takes_over;    // the file's last stored transition, before redundant ones are removed
};

// The parts of a POSIX TZ string (RFC 8536 section 3.3, with the version 3 extensions).
struct posix_tz {
    expanded_ttinfo standard;
    std::optional<expanded_ttinfo> daylight;  // absent for a zone without daylight saving
    rule_date start;                          // meaningful only with daylight
    rule_date end;
};

// Parses a TZ string. Throws std::invalid_argument saying what is wrong and where.
posix_tz parse_posix_tz(std::string_view text);
// The rule's period that holds at tp; begin and end are the rule's transitions around tp.
sys_info rule_sys_info(const zone_rule& rule, sys_seconds tp);

// ---- Loading (time_zone.cpp) ------------------------------------------------------------------------

// The library's own access to a zone's private loading members, for the loader and its tests.
struct zone_loader {
    // Loads `zone` from an open stream as time_zone::init_impl does; `path` names the file in errors.
    static void load(time_zone& zone, std::istream& in, const std::string& path);
};

}  // namespace calx::detail
