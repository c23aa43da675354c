// A program that uses the calendar alone: it needs the headers and no library.
#include <calx/calendar.h>

#include <iostream>

int main() {
    using namespace calx;
    std::cout << "calendar only: the day after 2024-02-28 is "
              << year_month_day{sys_days{year{2024} / 2 / 28} + days{1}} << '\n';
}
