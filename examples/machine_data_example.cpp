// Where the machine's zone data comes from: the tree, the machine's zone, the version, and a reload that
// takes a tzdata upgrade without restarting.
#include <iostream>

#include "calx/tz.h"

int main() {
    using namespace calx;
    try {
        // The tree /etc/localtime leads into, else the build's default (/usr/share/zoneinfo).
        const tzdb& db = get_tzdb();
        std::cout << db.zones.size() << " zones, version " << db.version << '\n';  // 598 zones, version 2025b

        // The machine's zone, also when /etc/localtime is a copy rather than a link.
        std::cout << "this machine: " << current_zone()->name() << '\n';  // this machine: Etc/UTC

        // A long-running process takes an upgrade of the tree: the zones it already holds keep their data.
        const time_zone* berlin = locate_zone("Europe/Berlin");
        if (remote_version() != db.version) reload_tzdb();
        std::cout << (locate_zone("Europe/Berlin") == berlin ? "no upgrade" : "upgraded") << '\n';
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';  // discover_tz_dir failed: ...: install the tzdata package, ...
        return 1;
    }
}
