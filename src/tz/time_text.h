// What the formatter and the parser of time texts share: the date of any 64-bit day count and the
// conversions they know.
//   format.cpp  the strftime conversions and RFC 3339 output
//   parse.cpp   the same conversions read back, RFC 3339 and ISO 8601 input, and their errors
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "arithmetic.h"
#include "calx/calendar.h"
#include "quoted_text.h"

namespace calx::detail {

// A date whose year may lie outside a 16-bit year: a wall-clock time near the calendar's ends can fall
// in 32768 or -32768.
struct civil_date {
    std::int64_t year;
    unsigned month;  // 1-12
    unsigned day;    // 1-31
};

// The calendar repeats every 400 years (146097 days): a day count is moved by whole cycles into the years
// the calendar holds, and its year moved back by as many.
inline constexpr std::int64_t days_per_cycle = 146097;

inline civil_date civil_of(std::int64_t day_count) noexcept {
    const std::int64_t cycles = floor_div(day_count, days_per_cycle);
    const year_month_day date =
        year_month_day::from_days(days{static_cast<std::int32_t>(day_count - cycles * days_per_cycle)});
    return {int(date.year()) + cycles * 400, unsigned(date.month()), unsigned(date.day())};
}

// The day count of 1 January of any year.
inline std::int64_t new_year(std::int64_t y) noexcept {
    const std::int64_t cycles = floor_div(y, 400);
    return (year{static_cast<int>(y - cycles * 400)} / January / 1).to_days().count() + cycles * days_per_cycle;
}

// The ISO 8601 week of a day: the year and week (1-53) of its Thursday.
struct iso_week {
    std::int64_t year;
    unsigned week;
};

inline iso_week iso_week_of(std::int64_t day_count) noexcept {
    const std::int64_t thursday = day_count - (weekday_of(day_count) + 6) % 7 + 3;
    const std::int64_t y = civil_of(thursday).year;
    return {y, static_cast<unsigned>((thursday - new_year(y)) / 7 + 1)};
}

// The week of the year counted from its first Sunday (%U) or Monday (%W): 0 before it. `year_day` is 0
// for 1 January.
inline unsigned sunday_week(unsigned year_day, unsigned wday) noexcept { return (year_day + 7 - wday) / 7; }
inline unsigned monday_week(unsigned year_day, unsigned wday) noexcept { return (year_day + 7 - (wday + 6) % 7) / 7; }

// The conversions, by modifier: none, E or O, and the extensions %E*z, %E*S, %E#S and %E4Y.
inline constexpr auto conversions = [] {
    std::array<std::array<bool, 128>, 3> sets{};
    const char* letters[3] = {"aAbBcCdDeFgGhHIjmMnprRsStTuUVwWxXyYzZ%", "cCxXyYz", "deHImMSuUVwWy"};
    for (std::size_t k = 0; k < 3; ++k)
        for (const char* c = letters[k]; *c != '\0'; ++c) sets[k][static_cast<std::size_t>(*c)] = true;
    return sets;
}();

inline bool is_conversion(char modifier, char c) noexcept {
    const std::size_t set = modifier == 'E' ? 1 : modifier == 'O' ? 2 : 0;
    const auto i = static_cast<unsigned char>(c);
    return i < 128 && conversions[set][i];
}

}  // namespace calx::detail
