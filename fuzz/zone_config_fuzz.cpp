// The parsers of current zone detection, each on the same bytes: the link texts of /etc/localtime and
// /etc/TZ, the contents of /etc/timezone (and /var/db/zoneinfo), /etc/sysconfig/clock and
// /etc/config/system, and the zone tables (zone1970.tab, zone.tab) that choose among copies of a zone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "database.h"

namespace {

template <class Parser>
void parse_file(std::string_view text, Parser parse) {
    std::istringstream in{std::string(text)};
    try {
        parse(in);
    } catch (const std::out_of_range&) {
        // /etc/sysconfig/clock: a ZONE=" line without a closing quote.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::string_view name = calx::detail::extract_tz_name(text);
        // The name is a view into the link text, never past it.
        if (name.data() < text.data() || name.data() + name.size() > text.data() + text.size()) std::abort();
    } catch (const std::runtime_error&) {
        // No "zoneinfo" in the text.
    }
    // /etc/TZ: the first line stands in for the zoneinfo directory, the rest for the link text.
    const std::size_t newline = text.find('\n');
    const std::string_view dir = text.substr(0, newline);
    const std::string_view target = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    if (calx::detail::name_from_tz_link(target, dir).size() > target.size()) std::abort();
    parse_file(text, calx::detail::name_from_timezone_file);
    parse_file(text, calx::detail::name_from_sysconfig_clock);
    parse_file(text, calx::detail::name_from_config_system);
    // Every name of a zone table is a part of one of its lines.
    for (const std::string& name : calx::detail::names_in_zone_table(text)) {
        if (name.find('\n') != std::string::npos || text.find(name) == std::string_view::npos) std::abort();
    }
    return 0;
}
