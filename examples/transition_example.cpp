// The next and the previous change of the clocks in Europe/Berlin, seen from 2024-07-01.
#include <calx/tz.h>

#include <iostream>

int main() {
    using namespace calx;
    const time_zone* berlin = locate_zone("Europe/Berlin");
    const sys_days july = year{2024} / 7 / 1;
    if (const auto next = berlin->next_transition(july)) {
        // 2024-10-27 01:00:00Z: CEST -> CET
        std::cout << next->instant << "Z: " << next->before.abbrev << " -> " << next->after.abbrev << '\n';
    }
    if (const auto prev = berlin->prev_transition(july)) {
        // 2024-03-31 01:00:00Z: CET -> CEST
        std::cout << prev->instant << "Z: " << prev->before.abbrev << " -> " << prev->after.abbrev << '\n';
    }
}
