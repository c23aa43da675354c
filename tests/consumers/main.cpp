// A program of a project that uses libcalx-tz: the calendar and the zone database, through the installed
// or fetched library. scripts/consumers.sh checks what it prints.
#include <calx/calendar.h>
#include <calx/tz.h>

#include <iostream>

int main() {
    using namespace calx;
    const year_month_day leap_day = year{2024} / 2 / 29;
    std::cout << "calendar: " << leap_day << " is day " << leap_day.to_days().count() << '\n';
    const time_zone* berlin = locate_zone("Europe/Berlin");
    std::cout << "zone: " << berlin->get_info(sys_seconds{seconds{1719792000}}) << '\n';
    std::cout << "standard: " << __cplusplus << '\n';
}
