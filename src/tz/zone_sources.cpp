// Zones that a program makes from other sources than the database: a zone file at a path, the bytes of
// one, a POSIX TZ string, a fixed offset. Each loads at once and then is a zone like any other.
#include <cstdlib>
#include <stdexcept>

#include "zones.h"

namespace calx {
namespace {

// A zone file named by its own path, corrected by its own leap-second records.
class file_origin final : public detail::zone_origin {
public:
    std::string path_of(const std::string& name) const override { return name; }
    std::vector<leap_second> correcting_leap_seconds(const std::vector<leap_second>& from_file) const override {
        return from_file;
    }
};

// The parts of an offset, for its name and abbreviation.
struct offset_parts {
    char sign;
    std::int64_t hours;
    std::int64_t minutes;
    std::int64_t seconds;
};

offset_parts parts_of(seconds offset) {
    const std::int64_t total = std::abs(offset.count());
    return {offset < seconds{0} ? '-' : '+', total / 3600, total / 60 % 60, total % 60};
}

std::string two_digits(std::int64_t value) {
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// "UTC" for zero, else "UTC+05:30", "UTC-03:00", "UTC+05:30:15".
std::string fixed_name(seconds offset) {
    if (offset == seconds{0}) return "UTC";
    const offset_parts p = parts_of(offset);
    std::string name = std::string("UTC") + p.sign + two_digits(p.hours) + ':' + two_digits(p.minutes);
    if (p.seconds != 0) name += ':' + two_digits(p.seconds);
    return name;
}

// As tzdata writes numeric abbreviations: "+0530", "-03", "+053015"; "UTC" for zero.
std::string fixed_abbreviation(seconds offset) {
    if (offset == seconds{0}) return "UTC";
    const offset_parts p = parts_of(offset);
    std::string abbreviation = p.sign + two_digits(p.hours);
    if (p.minutes != 0 || p.seconds != 0) abbreviation += two_digits(p.minutes);
    if (p.seconds != 0) abbreviation += two_digits(p.seconds);
    return abbreviation;
}

}  // namespace

time_zone time_zone::from_file(const std::string& path) {
    static const auto origin = std::make_shared<const file_origin>();
    time_zone zone(path, detail::undocumented{});
    detail::zone_loader::set_origin(zone, origin);
    zone.init();
    return zone;
}

time_zone time_zone::from_bytes(std::string_view bytes, std::string name) {
    time_zone zone(name, detail::undocumented{});
    detail::zone_loader::load(zone, detail::tzif_input::copy_of(bytes, std::move(name)));
    return zone;
}

time_zone time_zone::from_posix(std::string_view tz_string) {
    const detail::posix_tz tz = detail::parse_posix_tz(tz_string);
    time_zone zone(std::string(tz_string), detail::undocumented{});
    detail::zone_loader::install(zone, detail::build_zone(tz));
    return zone;
}

time_zone time_zone::fixed(seconds offset) {
    if (offset < -hours{24} || offset > hours{24})
        throw std::invalid_argument("time_zone::fixed: an offset of " + std::to_string(offset.count()) +
                                    " s lies beyond 24 hours either side of UTC");
    time_zone zone(fixed_name(offset), detail::undocumented{});
    const detail::posix_tz standard_time_only{{offset, fixed_abbreviation(offset), false}, std::nullopt};
    detail::zone_loader::install(zone, detail::build_zone(standard_time_only));
    return zone;
}

}  // namespace calx
