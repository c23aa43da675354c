// What the files of src/tz share, and nothing more. Everything here has hidden visibility: the shared
// library exports only what the public headers mark CALX_EXPORT.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calx/tz.h"
#include "zoneinfo_tree.h"

namespace calx::detail {

// ---- The zoneinfo directory and the scan (scan.cpp) -------------------------------------------------

// The zoneinfo directory, discovered from /etc/localtime on the first successful call. Never ends in "/".
const std::string& get_tz_dir();
// Builds a complete database from the zoneinfo tree: zones sorted by name, leap seconds, version.
std::unique_ptr<tzdb> init_tzdb();

// ---- Zone lookup (lookup.cpp) -------------------------------------------------------------------------

// Bounds how deeply lookups nest on one thread.
struct recursion_limiter {
    std::uint32_t depth_ = 0;
    std::uint32_t limit_ = 10;

    // Gives back one level of depth when the lookup that took it ends.
    class restore_recursion_depth {
        recursion_limiter* limiter_;

    public:
        explicit restore_recursion_depth(recursion_limiter* limiter) noexcept : limiter_(limiter) {}
        restore_recursion_depth(const restore_recursion_depth&) = delete;
        restore_recursion_depth& operator=(const restore_recursion_depth&) = delete;
        ~restore_recursion_depth() { --limiter_->depth_; }
    };

    // One level deeper. Throws std::runtime_error "recursion limit of <limit> exceeded".
    restore_recursion_depth count();
};

// ---- Current zone detection (current_zone.cpp) ---------------------------------------------------------
// One parser per configuration source, on the source's content; current_zone applies them to the files.

// The zone name in a path through the zoneinfo directory: what follows the first "/" at or after the
// last "zoneinfo" (the whole path when none follows). A view into `path`.
// Throws std::runtime_error "current_zone() failed to find \"zoneinfo\" in <path>".
std::string_view extract_tz_name(std::string_view path);
// The zone name in the link text of /etc/TZ: what follows the zoneinfo directory path and one
// separator, or the whole text when the directory path does not occur in it.
std::string name_from_tz_link(std::string_view target, std::string_view tz_dir);
// /etc/timezone and /var/db/zoneinfo: the first line, unless it is missing or empty.
std::optional<std::string> name_from_timezone_file(std::istream& in);
// /etc/sysconfig/clock: the first line holding ZONE=" gives what follows it, up to the last double
// quote. Throws std::out_of_range when no double quote follows.
std::optional<std::string> name_from_sysconfig_clock(std::istream& in);
// /etc/config/system: the first line holding option zoneName ' gives what follows it, up to the next
// single quote or the end of the line.
std::optional<std::string> name_from_config_system(std::istream& in);

// ---- Leap second sources (leap_seconds.cpp) ---------------------------------------------------------

// The leap seconds of the first source under the zoneinfo directory that opens.
std::vector<leap_second> find_read_and_leap_seconds();
// The two text grammars, on an open stream.
std::vector<leap_second> read_leapseconds(std::istream& in);
std::vector<leap_second> read_leap_seconds_list(std::istream& in);

// ---- The TZif reader (tzif.cpp) ---------------------------------------------------------------------

// 00:00:00 of -32767-01-01: every loaded zone's first transition lies here, and none lies before it.
inline constexpr sys_seconds min_seconds = sys_days{year::min() / min_day};
// 00:00:00 of 32767-12-31, the start of the calendar's last day: the end of a zone's last period.
inline constexpr sys_seconds max_seconds = sys_days{year::max() / max_day};

// Zone files are a few kilobytes; anything longer is not one (a zone name may even lead to /dev/zero).
inline constexpr std::size_t max_tzif_size = 1 << 20;

// Where a check on the structure of a zone file is made, and what it tests.
struct tzif_check {
    const char* function;
    int line;
    const char* expression;
};

// The bytes of one zone file, read once into memory and then taken front to back. Every read first
// checks that its bytes are there: a file that ends early throws std::ios_base::failure, so nothing
// past the end is ever read and no count is believed beyond the bytes that remain.
class tzif_input {
    std::string bytes_;
    std::size_t pos_ = 0;
    std::string path_;

public:
    tzif_input(std::string bytes, std::string path) noexcept : bytes_(std::move(bytes)), path_(std::move(path)) {}
    // Reads all of `in`. Throws std::runtime_error when it holds more than max_tzif_size bytes, and
    // std::ios_base::failure when it cannot be read.
    static tzif_input read_all(std::istream& in, std::string path);
    // Reads an open file to its end, `size` bytes as far as its owner knows. Throws as read_all.
    static tzif_input read_fd(int fd, std::size_t size, std::string path);

    std::size_t remaining() const noexcept { return bytes_.size() - pos_; }
    // The bytes not yet taken.
    std::string_view rest() const noexcept { return std::string_view(bytes_).substr(pos_); }

    // The next byte, or EOF at the end of the file.
    int get() noexcept;
    // The next n bytes; `what` names them in the error when fewer remain.
    const char* take(std::size_t n, const char* what);
    void skip(std::int64_t n, const char* what);
    // Throws unless `count` items of `width` bytes remain, before anything is reserved for them.
    void need(std::int64_t count, std::int64_t width, const char* what) const;

    // Throws std::runtime_error "<path>: <function>: tz:<line>: check failed: <expression>" unless ok.
    void check(bool ok, const tzif_check& id) const;
    // Throws std::runtime_error "<path>: <fault>".
    [[noreturn]] void reject(const std::string& fault) const;
};

// The six counts of a header, in file order. None is negative once read.
struct tzif_counts {
    std::int32_t tzh_ttisutcnt;
    std::int32_t tzh_ttisstdcnt;
    std::int32_t tzh_leapcnt;
    std::int32_t tzh_timecnt;
    std::int32_t tzh_typecnt;
    std::int32_t tzh_charcnt;
};

// The header in front of the data block that a zone is read from.
struct tzif_header {
    std::uint8_t version;  // 0 for version 1: 32-bit instants; else 64-bit
    tzif_counts counts;
    std::string_view footer;  // what follows the block: in a version 2+ file, the TZ string's line
};

// Reads the headers from the start of a TZif file up to its last data block: in a version 2+ file the
// version 1 block is skipped and `same_version` names the check that both headers carry one version.
// Throws std::runtime_error for a failed check or a negative count, and std::ios_base::failure unless
// the whole block is there.
tzif_header seek_last_block(tzif_input& in, const tzif_check& same_version);

// The leap-second records of the last data block of a TZif stream; `path` names it in errors.
std::vector<leap_second> load_just_leaps(std::istream& in, const std::string& path);

// The front database's leap_seconds is filled late, once, by the first zone load whose file carries
// leap-second records when the scan found no leap second list. This mutex serialises that fill with
// the other loads: hold it to read the front database's leap_seconds while zones may still load.
std::mutex& leap_seconds_mutex();

// ---- The footer rule (posix_rule.cpp) ---------------------------------------------------------------

// A rule date of a POSIX TZ string: Jn (1-365, February 29 never counted), n (0-365), or Mm.w.d.
struct rule_date {
    enum kind_t { julian_1, julian_0, month_week_day };
    kind_t kind;
    int day;            // Jn: 1-365; n: 0-365; Mm.w.d: d, 0 (Sunday) to 6
    int week;           // Mm.w.d: 1-5, 5 meaning the last such weekday of the month
    int month;          // Mm.w.d: 1-12
    std::int32_t time;  // seconds after local midnight, -167 h to 167 h
};

// The daylight-saving rule of a zone file's footer, in force from `takes_over` on. Its changes
// alternate in every year (parse_posix_tz checks that), or it has none at all.
struct zone_rule {
    expanded_ttinfo standard;  // is_dst false
    expanded_ttinfo daylight;  // is_dst true
    rule_date start;           // daylight saving begins, in standard local time
    rule_date end;             // daylight saving ends, in daylight local time
    bool all_year = false;     // each year's end meets the next year's start: daylight saving never ends
    sys_seconds takes_over{};  // the file's last stored transition, before redundant ones are removed
};

// The parts of a POSIX TZ string (RFC 8536 section 3.3, with the version 3 extensions).
struct posix_tz {
    expanded_ttinfo standard;       // the zone's only type when it has no daylight saving
    std::optional<zone_rule> rule;  // daylight saving; takes_over is left to the loader
};

// Parses a TZ string. Throws std::invalid_argument saying what is wrong and where.
posix_tz parse_posix_tz(std::string_view text);
// The TZ string of a version 2+ file's footer (what follows its 64-bit block), parsed; nothing when the
// footer is missing or empty (tzif.cpp). Throws std::runtime_error "<path>: footer: ..." when the footer
// is not a newline, a TZ string and a newline, or when its TZ string does not parse.
std::optional<posix_tz> read_footer(const tzif_input& in, std::string_view footer);

// The instants [begin, end) over which one local time type holds; the type lives in a zone or a rule.
struct period {
    sys_seconds begin;
    sys_seconds end;
    const expanded_ttinfo* type;
};
sys_info to_sys_info(const period& p);

// The rule's period that holds at tp. Its begin and end are the rule's changes around tp, kept within
// -32767-01-01 and 32767-12-31 00:00:00 like a zone's stored periods; tp outside gets the nearest period.
period rule_period(const zone_rule& rule, sys_seconds tp);
sys_info rule_sys_info(const zone_rule& rule, sys_seconds tp);
// Whether a wall-clock time names one instant under the rule alone, none or two.
local_info rule_local_info(const zone_rule& rule, local_seconds tp);
// The rule's changes at from <= timepoint < to, each pointing to rule.standard or rule.daylight.
std::vector<transition> rule_transitions(const zone_rule& rule, sys_seconds from, sys_seconds to);

// The answer for a wall-clock time out of the period before, at and after its nearest instant.
local_info local_info_among(local_seconds tp, const period (&around)[3]);
// The answer for a wall-clock time from any source of periods: `period_at(tp)` gives the period that
// holds at the UTC instant tp (the nearest period for an instant outside the source's range). Exact
// where the periods near tp last longer than the difference of their offsets.
template <class PeriodAt>
local_info local_info_from_periods(local_seconds tp, const PeriodAt& period_at) {
    // Far beyond every period, and far enough from the limits that subtracting an offset cannot overflow.
    constexpr std::int64_t far = std::int64_t{1} << 62;
    const seconds local{std::clamp(tp.time_since_epoch().count(), -far, far)};
    const period guess = period_at(sys_seconds{local});
    const sys_seconds instant{local - guess.type->offset};
    const period here = guess.begin <= instant && instant < guess.end ? guess : period_at(instant);
    const period around[3] = {period_at(here.begin - seconds{1}), here, period_at(here.end)};
    return local_info_among(local_seconds{local}, around);
}

// ---- Loading (time_zone.cpp) ------------------------------------------------------------------------

// A zone loads once: the first load that succeeds sets `loaded`, and one that throws leaves it clear
// for the next use. (std::call_once would leave later callers waiting for ever after a throw under
// ThreadSanitizer, whose pthread_once does not expect one.)
struct load_flag {
    std::atomic<bool> loaded{false};
    std::mutex mutex;
};

// The library's own access to a zone's private loading members, for the loader and its tests.
struct zone_loader {
    // Loads `zone` from an open stream as time_zone::init_impl does; `path` names the file in errors.
    // The zone is changed only when the whole load succeeds.
    static void load(time_zone& zone, std::istream& in, const std::string& path);
    static void load(time_zone& zone, tzif_input file);
    // Loads `zone` from an open stream as its first use does, so that its queries answer from it.
    static void load_for_use(time_zone& zone, std::istream& in, const std::string& path);

    // What a loaded zone holds, for the loader's tests.
    static const std::vector<transition>& transitions(const time_zone& zone) noexcept { return zone.transitions_; }
    static const std::vector<expanded_ttinfo>& ttinfos(const time_zone& zone) noexcept { return zone.ttinfos_; }
};

}  // namespace calx::detail
