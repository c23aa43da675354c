// The TZ string of a zone file's footer: parsed, and when it has a daylight-saving rule, evaluated
// across the whole calendar range, where every answer must be one of the rule's two local time types.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "internal.h"

namespace {

bool same_type(const calx::sys_info& info, const calx::detail::expanded_ttinfo& type) {
    return info.offset == type.offset && info.abbrev == type.abbrev && (info.save != calx::minutes{0}) == type.is_dst;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    calx::detail::posix_tz tz;
    try {
        tz = calx::detail::parse_posix_tz(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    if (!tz.rule) return 0;
    const calx::detail::zone_rule& rule = *tz.rule;
    constexpr std::int64_t instants[] = {-1096193779200, -62135596800, -1, 0, 1711846800, 4102444800, 971890876800};
    for (const std::int64_t t : instants) {
        const calx::sys_info info = calx::detail::rule_sys_info(rule, calx::sys_seconds{calx::seconds{t}});
        if (!same_type(info, rule.standard) && !same_type(info, rule.daylight)) std::abort();
    }
    return 0;
}
