// POSIX TZ strings, such as the footer of a zone file: reading them, and the changes and periods of the
// daylight-saving rule they give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "arithmetic.h"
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

namespace rule_calendar {

constexpr std::int64_t day_seconds = 86400;
constexpr std::int64_t day_2000 = 10957;  // 2000-01-01, in days since 1970
constexpr std::int64_t cycle_days = 146097;

constexpr bool is_leap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The years of one cycle of the calendar, from 2000 on, and the two that follow it: the first day of each,
// counted from 2000-01-01, and its kind (2 * weekday of 1 January, 0 = Sunday, + 1 in a leap year).
struct cycle_years {
    std::array<std::int32_t, 402> first_day{};
    std::array<std::uint8_t, 402> kind{};
};

constexpr cycle_years make_cycle_years() {
    cycle_years years;
    std::int32_t day = 0;
    for (std::size_t i = 0; i < years.first_day.size(); ++i) {
        const bool leap = is_leap(2000 + static_cast<std::int64_t>(i));
        years.first_day[i] = day;
        years.kind[i] = static_cast<std::uint8_t>(2 * ((day + 6) % 7) + (leap ? 1 : 0));  // 2000-01-01: Saturday
        day += leap ? 366 : 365;
    }
    return years;
}

inline constexpr cycle_years years_of_cycle = make_cycle_years();

}  // namespace rule_calendar

// A year as a rule sees it: where it begins, and which of the 14 kinds of year it is (the weekday of
// 1 January, and whether it is a leap year), on which alone the days of its rule dates depend. The
// calendar repeats every 400 years, whose 146097 days are whole weeks, so a year is its cycle and its place
// in it, and one table of a cycle's years answers the rest. Inline: every query past a zone's stored
// transitions works with a few years.
struct rule_year {
    std::int64_t cycle;  // the first day of its cycle, 1 January of a year 2000 + 400 k, in days since 1970
    int index;           // its place in the cycle, 0 to 399

    static rule_year of(std::int64_t number) noexcept {
        using namespace rule_calendar;
        const std::int64_t cycles = floor_div(number - 2000, 400);
        return {day_2000 + cycles * cycle_days, static_cast<int>(number - 2000 - cycles * 400)};
    }
    // The year in which the instant or wall-clock time `second` (seconds since 1970) falls.
    static rule_year containing(std::int64_t second) noexcept {
        using namespace rule_calendar;
        // Seconds and days are made positive by whole cycles first, so that the divisions need no sign fix.
        constexpr std::int64_t shift_cycles = std::int64_t{1} << 29;  // more than 2^62 seconds
        const std::uint64_t shifted =
            static_cast<std::uint64_t>(second) + static_cast<std::uint64_t>(shift_cycles * cycle_days * day_seconds);
        const std::uint64_t day = shifted / day_seconds - static_cast<std::uint64_t>(day_2000);
        const std::uint64_t cycles = day / cycle_days;
        const auto in_cycle = static_cast<std::int32_t>(day - cycles * cycle_days);
        // A year is 365.2425 days on average and never strays a day from it within a cycle: the estimate is
        // the year or a neighbour.
        auto index = static_cast<std::size_t>(std::int64_t{in_cycle} * 400 / cycle_days);
        if (years_of_cycle.first_day[index] > in_cycle) {
            --index;
        } else if (years_of_cycle.first_day[index + 1] <= in_cycle) {
            ++index;
        }
        return {day_2000 + (static_cast<std::int64_t>(cycles) - shift_cycles) * cycle_days, static_cast<int>(index)};
    }
    rule_year next() const noexcept {
        return index == 399 ? rule_year{cycle + rule_calendar::cycle_days, 0} : rule_year{cycle, index + 1};
    }
    rule_year previous() const noexcept {
        return index == 0 ? rule_year{cycle - rule_calendar::cycle_days, 399} : rule_year{cycle, index - 1};
    }
    // 1 January 00:00:00 UTC, in seconds since 1970.
    std::int64_t start() const noexcept {
        return (cycle + rule_calendar::years_of_cycle.first_day[static_cast<std::size_t>(index)]) *
               rule_calendar::day_seconds;
    }
    int kind() const noexcept { return rule_calendar::years_of_cycle.kind[static_cast<std::size_t>(index)]; }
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
    std::array<transition, 6> changes_of_years(const rule_year& first) const noexcept {
        using namespace rule_calendar;
        const expanded_ttinfo* first_type = starts_first ? &daylight : &standard;
        const expanded_ttinfo* second_type = starts_first ? &standard : &daylight;
        // The table holds the two years after a cycle's last, so the three years are neighbouring entries.
        const auto i = static_cast<std::size_t>(first.index);
        const auto change = [&](std::size_t year, std::size_t which, const expanded_ttinfo* type) {
            const std::int64_t start = (first.cycle + years_of_cycle.first_day[i + year]) * day_seconds;
            return transition{sys_seconds{seconds{start + changes_by_kind[years_of_cycle.kind[i + year]][which]}},
                              type};
        };
        return {change(0, 0, first_type),  change(0, 1, second_type), change(1, 0, first_type),
                change(1, 1, second_type), change(2, 0, first_type),  change(2, 1, second_type)};
    }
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
