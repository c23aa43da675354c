// Prints a few dates and instants with the calendar.
#include <chrono>
#include <iostream>

#include "calx/calendar.h"

int main() {
    using namespace calx;
    const year_month_day leap_day = year{2024} / 2 / 29;
    std::cout << leap_day << " is day " << leap_day.to_days().count() << " since 1970-01-01\n";
    std::cout << year{2023} / 2 / 29 << '\n';
    const sys_seconds instant{seconds{1700000000}};
    std::cout << "1700000000 is " << instant << " UTC\n";
    std::cout << "an offset of -18000 s is " << make_time(seconds{-18000}) << '\n';

    // Weekdays, the last day of a month, comparisons, and instants below a second.
    std::cout << weekday{sys_days{year{2024} / March / 31}} << '\n';        // Sun
    std::cout << sys_days{year{2024} / February / literals::last} << '\n';  // 2024-02-29
    std::cout << (year{2024} / 3 / 31 < year{2024} / 4 / 1) << '\n';        // 1
    std::cout << make_time(std::chrono::milliseconds{5123}) << '\n';        // 00:00:05.123
    std::cout << to_string(sys_time<std::chrono::milliseconds>{std::chrono::milliseconds{1711846800123}})
              << '\n';  // 2024-03-31 01:00:00.123
}
