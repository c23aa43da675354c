// Zones a program makes and owns: from a zone file, from its bytes, from a POSIX TZ string, a fixed offset,
// and the database of a tree of its own.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "calx/tz.h"

int main() {
    using namespace calx;
    const sys_seconds july{seconds{1719835200}};  // 2024-07-01 12:00:00 UTC
    try {
        const time_zone tokyo = time_zone::from_file("/usr/share/zoneinfo/Asia/Tokyo");
        std::cout << tokyo.name() << ": " << tokyo.get_info(july).abbrev
                  << '\n';  // /usr/share/zoneinfo/Asia/Tokyo: JST

        std::ifstream file("/usr/share/zoneinfo/Europe/Berlin", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        const time_zone berlin = time_zone::from_bytes(bytes, "shipped/Berlin");
        std::cout << berlin.name() << ": " << berlin.get_info(july).abbrev << '\n';  // shipped/Berlin: CEST

        const time_zone east = time_zone::from_posix("EST5EDT,M3.2.0,M11.1.0");
        std::cout << east.name() << ": " << east.get_info(july).abbrev << '\n';  // EST5EDT,M3.2.0,M11.1.0: EDT

        const time_zone india = time_zone::fixed(hours{5} + minutes{30});
        std::cout << india.name() << ": " << india.get_info(july).abbrev << '\n';  // UTC+05:30: +0530

        // A tree of its own, apart from the machine's database.
        const std::unique_ptr<const tzdb> tree = read_tzdb("/usr/share/zoneinfo");
        std::cout << tree->zones.size() << " zones, version " << tree->version << '\n';  // 598 zones, version 2025b
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
