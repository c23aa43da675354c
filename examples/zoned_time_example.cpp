// A zone and an instant together: made from either side, asked for the other, printed.
#include <chrono>
#include <iostream>

#include "calx/tz.h"

int main() {
    using namespace calx;
    using namespace std::chrono_literals;

    // The clocks in Berlin went from 02:00 to 03:00 at 2024-03-31 01:00:00 UTC.
    const zoned_seconds t{"Europe/Berlin", sys_seconds{seconds{1711846800}}};
    std::cout << t.get_local_time() << '\n';  // 2024-03-31 03:00:00
    std::cout << t << '\n';                   // 2024-03-31 03:00:00 CEST
    // 02:30 came twice on 2024-10-27; the later one was in standard time.
    const zoned_seconds later{"Europe/Berlin", local_days{year{2024} / 10 / 27} + 2h + 30min, choose::latest};
    std::cout << later.get_info().abbrev << ' ' << later.get_sys_time() << '\n';  // CET 2024-10-27 01:30:00
    // The same instant elsewhere, and the default: UTC at the epoch.
    std::cout << zoned_seconds{"Asia/Tokyo", t} << '\n';  // 2024-03-31 10:00:00 JST
    std::cout << zoned_seconds{} << '\n';                 // 1970-01-01 00:00:00 UTC
}
