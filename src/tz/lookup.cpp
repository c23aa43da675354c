// Finding a zone by its exact name.
#include <algorithm>
#include <stdexcept>

#include "database.h"

namespace calx {

namespace detail {

recursion_limiter::restore_recursion_depth recursion_limiter::count() {
    if (++depth_ > limit_) {
        --depth_;
        throw std::runtime_error("recursion limit of " + std::to_string(limit_) + " exceeded");
    }
    return restore_recursion_depth{this};
}

// zones is sorted by operator<, which compares names as string_view does: unsigned bytes, a proper
// prefix first.
const time_zone* find_zone(const tzdb& db, std::string_view name) noexcept {
    const auto zone = std::lower_bound(db.zones.begin(), db.zones.end(), name,
                                       [](const time_zone& z, std::string_view n) { return z.name() < n; });
    if (zone == db.zones.end() || zone->name() != name) return nullptr;
    return &*zone;
}

}  // namespace detail

const time_zone* tzdb::locate_zone(std::string_view tz_name) const {
    static thread_local detail::recursion_limiter rc;
    const auto guard = rc.count();
    const time_zone* zone = detail::find_zone(*this, tz_name);
    if (zone == nullptr) throw std::runtime_error(std::string(tz_name) + " not found in timezone database");
    return zone;
}

const time_zone* locate_zone(std::string_view tz_name) { return get_tzdb().locate_zone(tz_name); }

}  // namespace calx
