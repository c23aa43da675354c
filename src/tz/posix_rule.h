// POSIX TZ strings, such as the footer of a zone file: reading them, and the changes and periods of the
// daylight-saving rule they give.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "calx/tz.h"
#include "period.h"

namespace calx::detail {

// A rule date of a POSIX TZ string: Jn (1-365, February 29 never counted), n (0-365), or Mm.w.d.
struct rule_date {
    enum kind_t { julian_1, julian_0, month_week_day };
    kind_t kind;
    int day;            // Jn: 1-365; n: 0-365; Mm.w.d: d, 0 (Sunday) to 6
    int week;           // Mm.w.d: 1-5, 5 meaning the last such weekday of the month
    int month;          // Mm.w.d: 1-12
    std::int32_t time;  // seconds after local midnight, -167 h to 167 h
};

// A year as a rule sees it: where it begins, and which of the 14 kinds of year it is (the weekday of
// 1 January, and whether it is a leap year), on which alone the days of its rule dates depend.
struct rule_year {
    std::int64_t number;
    std::int64_t start;  // 1 January 00:00:00 UTC, in seconds since 1970
    int kind;            // 2 * weekday of 1 January (0 = Sunday) + 1 in a leap year

    static rule_year of(std::int64_t number) noexcept;
    // The year in which the instant or wall-clock time `second` (seconds since 1970) falls.
    static rule_year containing(std::int64_t second) noexcept;
    rule_year next() const noexcept;
    rule_year previous() const noexcept;
};

// A daylight-saving rule. Its changes alternate in every year, the same way (parse_posix_tz checks
// that), or it has none at all.
struct posix_rule {
    expanded_ttinfo standard;  // is_dst false
    expanded_ttinfo daylight;  // is_dst true
    rule_date start;           // daylight saving begins, in standard local time
    rule_date end;             // daylight saving ends, in daylight local time
    bool all_year = false;     // each year's end meets the next year's start: daylight saving never ends
    bool starts_first = true;  // daylight saving begins before it ends in each year
    // For each kind of year, its two changes in time order as seconds after the year's start.
    std::array<std::array<std::int64_t, 2>, 14> changes_by_kind{};

    // The changes of years first, first + 1 and first + 2, in time order.
    std::array<transition, 6> changes_of_years(const rule_year& first) const noexcept;
};

// The parts of a POSIX TZ string (RFC 8536 section 3.3, with the version 3 extensions).
struct posix_tz {
    expanded_ttinfo standard;        // the zone's only type when it has no daylight saving
    std::optional<posix_rule> rule;  // daylight saving
};

// Parses a TZ string. Throws std::invalid_argument saying what is wrong and where.
posix_tz parse_posix_tz(std::string_view text);

// The rule's period that holds at tp. Its begin and end are the rule's changes around tp, kept within
// -32767-01-01 and 32767-12-31 00:00:00 like a zone's stored periods; tp outside gets the nearest period.
period rule_period(const posix_rule& rule, sys_seconds tp) noexcept;

}  // namespace calx::detail
