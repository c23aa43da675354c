// Prints a few dates and instants with the calendar.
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
}
