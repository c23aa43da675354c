// A whole zone file through the loader, as a zone's first use reads it: every version, with and
// without leap-second records. A file the loader accepts must give a zone that keeps the loader's
// promises.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "zones.h"

namespace {

using calx::detail::zone_loader;

// Every promise of a loaded zone that the queries rely on.
bool well_formed(const calx::time_zone& zone) {
    const auto& transitions = zone_loader::transitions(zone);
    const auto& types = zone_loader::ttinfos(zone);
    if (transitions.empty() || transitions.front().timepoint != calx::detail::min_seconds) return false;
    for (std::size_t i = 0; i < transitions.size(); ++i) {
        const calx::detail::expanded_ttinfo* type = transitions[i].info;
        if (type == nullptr || type < types.data() || type >= types.data() + types.size()) return false;
        if (i > 0) {
            const calx::detail::expanded_ttinfo& before = *transitions[i - 1].info;
            if (before.offset == type->offset && before.abbrev == type->abbrev && before.is_dst == type->is_dst)
                return false;
        }
    }
    return true;
}

// Both queries around every stored change and far outside them: whatever the file said, the answers
// come from the loaded data and nothing else.
void query(const calx::time_zone& zone) {
    constexpr std::int64_t far = std::int64_t{1} << 62;
    std::vector<std::int64_t> instants = {-1096193779201, -1096193779200, 0, 971890876800, 971890876801};
    for (const calx::detail::transition& t : zone_loader::transitions(zone)) {
        // Stored instants reach the ends of 64 bits; the probes stay inside them.
        const std::int64_t at = std::clamp<std::int64_t>(t.timepoint.time_since_epoch().count(), -far, far);
        const std::int64_t offset = t.info->offset.count();
        instants.insert(instants.end(), {at - 1, at, at + offset - 1, at + offset});
    }
    for (const std::int64_t t : instants) {
        zone.get_info(calx::sys_seconds{calx::seconds{t}});
        zone.get_info(calx::local_seconds{calx::seconds{t}});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    calx::time_zone zone("Fuzz/Zone", calx::detail::undocumented{});
    try {
        zone_loader::load(zone, calx::detail::tzif_input::copy_of(
                                    std::string_view(reinterpret_cast<const char*>(data), size), "Fuzz/Zone"));
    } catch (const std::exception&) {
        // A rejected file must leave the zone as it was: unloaded.
        if (!zone_loader::transitions(zone).empty() || !zone_loader::ttinfos(zone).empty()) std::abort();
        return 0;
    }
    if (!well_formed(zone)) std::abort();
    query(zone);
    return 0;
}
