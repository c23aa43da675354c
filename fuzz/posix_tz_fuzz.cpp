// The TZ string of a zone file's footer: parsed, and when it has a daylight-saving rule, evaluated
// across the whole calendar range. Every period holds at the instant asked about and has one of the
// rule's two types; the rule's changes in a span of years come in order, inside the span.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "internal.h"

namespace {

using calx::sys_seconds;

bool one_of_the_rules_types(const calx::detail::zone_rule& rule, const calx::detail::expanded_ttinfo* type) {
    return type == &rule.standard || type == &rule.daylight;
}

void check(bool ok) {
    if (!ok) std::abort();
}

void evaluate(const calx::detail::zone_rule& rule) {
    // From -32767-01-01 to the last second before 32767-12-31, with the epoch and a few years around now.
    constexpr std::int64_t instants[] = {-1096193779200, -62135596800, -1, 0, 1711846800, 4102444800, 971890876799};
    for (const std::int64_t t : instants) {
        const sys_seconds tp{calx::seconds{t}};
        const calx::detail::period p = calx::detail::rule_period(rule, tp);
        check(p.begin <= tp && tp < p.end && one_of_the_rules_types(rule, p.type));
        calx::detail::rule_local_info(rule, calx::local_seconds{calx::seconds{t}});
    }
    // 2020 to 2030.
    const sys_seconds from{calx::seconds{1577836800}};
    const sys_seconds to{calx::seconds{1893456000}};
    const std::vector<calx::detail::transition> changes = calx::detail::rule_transitions(rule, from, to);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        check(from <= changes[i].timepoint && changes[i].timepoint < to);
        check(i == 0 || changes[i - 1].timepoint < changes[i].timepoint);
        check(one_of_the_rules_types(rule, changes[i].info));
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
    if (tz.rule) evaluate(*tz.rule);
    return 0;
}
