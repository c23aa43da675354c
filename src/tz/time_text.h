// What the formatter and the parser of time texts share: the date of any 64-bit day count, and a text
// quoted safely for an error message.
//   format.cpp  the strftime conversions and RFC 3339 output
//   parse.cpp   the same conversions read back, RFC 3339 and ISO 8601 input, and their errors
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calx/calendar.h"

namespace calx::detail {

// Division and remainder that round towards the past: floor_div(-1, 7) == -1, floor_mod(-1, 7) == 6.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) noexcept { return a - floor_div(a, b) * b; }

// A date whose year may lie outside a 16-bit year: a wall-clock time near the calendar's ends can fall
// in 32768 or -32768.
struct civil_date {
    std::int64_t year;
    unsigned month;     // 1-12
    unsigned day;       // 1-31
    unsigned year_day;  // 0 for 1 January
};

// The date of a day count. The calendar repeats every 400 years (146097 days): the count is moved by
// whole cycles into the years the calendar holds, and its year moved back by as many.
inline civil_date civil_of(std::int64_t day_count) noexcept {
    constexpr std::int64_t cycle = 146097;
    const std::int64_t cycles = floor_div(day_count, cycle);
    const days in_cycle{static_cast<std::int32_t>(day_count - cycles * cycle)};
    const year_month_day date = year_month_day::from_days(in_cycle);
    const days new_year = year_month_day{date.year(), January, day{1}}.to_days();
    return {int(date.year()) + cycles * 400, unsigned(date.month()), unsigned(date.day()),
            static_cast<unsigned>((in_cycle - new_year).count())};
}

// The ISO 8601 week of a day: the year and week (1-53) of its Thursday.
struct iso_week {
    std::int64_t year;
    unsigned week;
};

inline iso_week iso_week_of(std::int64_t day_count) noexcept {
    const unsigned days_after_monday = (weekday_of(day_count) + 6) % 7;
    const civil_date thursday = civil_of(day_count - days_after_monday + 3);
    return {thursday.year, thursday.year_day / 7 + 1};
}

// The week of the year counted from its first Sunday (%U) or Monday (%W): 0 before it.
inline unsigned sunday_week(unsigned year_day, unsigned wday) noexcept { return (year_day + 7 - wday) / 7; }
inline unsigned monday_week(unsigned year_day, unsigned wday) noexcept { return (year_day + 7 - (wday + 6) % 7) / 7; }

// `text` with bytes that do not print, quotes and backslashes escaped (\x01, \", \\).
std::string escaped(std::string_view text);

// `text` in double quotes for a message: bytes that do not print, quotes and backslashes escaped, and a
// text longer than 64 characters cut to the 64 around character `at` (0-based), with "..." where cut.
std::string quoted(std::string_view text, std::size_t at);

}  // namespace calx::detail
