// A POSIX TZ string, as a zone file's footer gives it: parsed, and when it has a daylight-saving rule,
// made into a zone that the rule describes throughout and queried across the whole calendar range. Every
// period holds at the instant asked about and has one of the rule's two types; the periods of a span of
// years follow each other without a gap; every wall-clock time gets an answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "zones.h"

namespace {

using calx::sys_seconds;

void check(bool ok) {
    if (!ok) std::abort();
}

bool same_type(const calx::sys_info& p, const calx::detail::expanded_ttinfo& type) {
    return p.offset == type.offset && p.abbrev == type.abbrev && (p.save.count() != 0) == type.is_dst;
}

void evaluate(const calx::detail::posix_tz& tz) {
    const calx::detail::posix_rule& rule = *tz.rule;
    calx::time_zone zone("Fuzz/Rule", calx::detail::undocumented{});
    calx::detail::zone_loader::install(zone, calx::detail::build_zone(tz));
    // From -32767-01-01 to the last second before 32767-12-31, with the epoch and a few years around now.
    constexpr std::int64_t instants[] = {-1096193779200, -62135596800, -1, 0, 1711846800, 4102444800, 971890876799};
    for (const std::int64_t t : instants) {
        const sys_seconds tp{calx::seconds{t}};
        const calx::sys_info p = zone.get_info(tp);
        check(p.begin <= tp && tp < p.end && (same_type(p, rule.standard) || same_type(p, rule.daylight)));
        zone.get_info(calx::local_seconds{calx::seconds{t}});
        zone.get_info(calx::local_seconds{calx::seconds{t + p.offset.count()}});
    }
    // 2020 to 2030.
    const sys_seconds to{calx::seconds{1893456000}};
    for (calx::sys_info p = zone.get_info(sys_seconds{calx::seconds{1577836800}}); p.end < to;) {
        const calx::sys_info next = zone.get_info(p.end);
        check(next.begin == p.end && next.save != p.save);
        p = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    calx::detail::posix_tz tz;
    try {
        tz = calx::detail::parse_posix_tz(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    if (tz.rule) evaluate(tz);
    return 0;
}
