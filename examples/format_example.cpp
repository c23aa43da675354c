// Writes and reads log timestamps with calx::format and calx::parse, and the RFC 3339 and ISO 8601 forms.
#include <chrono>
#include <iostream>

#include "calx/format.h"

int main() {
    using namespace calx;
    using namespace std::chrono_literals;
    using std::chrono::milliseconds;

    // The clocks in Berlin went forward at 2024-03-31 01:00:00 UTC.
    const time_zone* berlin = locate_zone("Europe/Berlin");
    const sys_seconds tp{seconds{1711846800}};
    const std::string line = calx::format("%Y-%m-%dT%H:%M:%S%Ez %Z", tp, berlin);
    std::cout << line << '\n';  // 2024-03-31T03:00:00+02:00 CEST
    std::cout << calx::format("%F %T", sys_time<milliseconds>{milliseconds{1711846800123}}) << '\n';
    // 2024-03-31 01:00:00.123
    std::cout << calx::format("%A %d %B %Y, week %V", local_days{year{2024} / 12 / 30}) << '\n';
    // Monday 30 December 2024, week 01

    // The offset in the text fixes the instant.
    std::cout << (calx::parse("%Y-%m-%dT%H:%M:%S%Ez %Z", line) == tp) << '\n';  // 1
    // Without one, the wall clock is read in the zone; 02:30 came twice on 2024-10-27.
    try {
        calx::parse("%F %T", "2024-10-27 02:30:00", berlin);
    } catch (const ambiguous_local_time&) {
        std::cout << "ambiguous\n";  // ambiguous
    }
    std::cout << calx::format("%F %T", calx::parse("%F %T", "2024-10-27 02:30:00", berlin, choose::latest)) << '\n';
    // 2024-10-27 01:30:00 (UTC)
    try {
        calx::parse("%F", "2024-13-01");
    } catch (const parse_error& e) {
        std::cout << e.what() << '\n';  // at character 6 of "2024-13-01": month 13 is out of range 1-12
    }

    // Bulk input without exceptions: the result holds the time or the error, and what else the text held.
    const auto r = try_parse("%F %T %Z", "2024-07-01 12:00:00 Europe/Berlin");
    std::cout << r.ok() << ' ' << r.value().time_since_epoch().count() << ' ' << r.zone()->name() << '\n';
    // 1 1719828000 Europe/Berlin

    std::cout << format_rfc3339(tp, berlin) << ' '
              << format_rfc3339(sys_time<milliseconds>{milliseconds{1711846800250}})
              << '\n';  // 2024-03-31T03:00:00+02:00 2024-03-31T01:00:00.250Z
    std::cout << (parse_rfc3339("2024-03-31T03:00:00+02:00") == tp) << ' '
              << parse_rfc3339<milliseconds>("2024-03-31T01:00:00.250Z").time_since_epoch().count() << '\n';
    // 1 1711846800250
    std::cout << (parse_iso_instant("@1711846800") == parse_iso_instant("2024-03-31 03:00+0200")) << ' '
              << (try_parse_iso_local("2024-03-31T02:30").value() == local_days{year{2024} / 3 / 31} + 2h + 30min)
              << '\n';  // 1 1
}
