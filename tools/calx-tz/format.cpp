#include "format.h"

#include <cstdio>
#include <sstream>
#include <string_view>

namespace calx_tool {
namespace {

// Year (at least four digits), month, day, hours, minutes, seconds of an instant.
std::string iso(calx::seconds since_epoch, char separator, std::string_view suffix) {
    const auto day = std::chrono::floor<calx::days>(since_epoch);
    const std::int64_t second_of_day = (since_epoch - day).count();
    // A wall-clock time next to the calendar's ends may fall in year 32768 or -32768, which a 16-bit
    // year cannot hold; the Gregorian calendar repeats every 400 years (146097 days).
    constexpr calx::days cycle{146097};
    const int shift = day > calx::days{4000000} ? 400 : day < calx::days{-4000000} ? -400 : 0;
    const calx::year_month_day date{calx::sys_days{day - cycle * (shift / 400)}};
    const int y = int(date.year()) + shift;
    char text[40];
    std::snprintf(text, sizeof text, "%s%04d-%02u-%02u%c%02d:%02d:%02d", y < 0 ? "-" : "", y < 0 ? -y : y,
                  unsigned(date.month()), unsigned(date.day()), separator, static_cast<int>(second_of_day / 3600),
                  static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
    return std::string(text) + std::string(suffix);
}

}  // namespace

std::string instant_text(calx::sys_seconds tp) { return iso(tp.time_since_epoch(), ' ', "Z"); }

std::string local_text(calx::local_seconds tp) { return iso(tp.time_since_epoch(), ' ', ""); }

std::string instant_iso(calx::sys_seconds tp) { return iso(tp.time_since_epoch(), 'T', "Z"); }

std::string local_iso(calx::local_seconds tp) { return iso(tp.time_since_epoch(), 'T', ""); }

std::string offset_text(calx::seconds offset) {
    std::ostringstream text;
    text << (offset < calx::seconds{0} ? "" : "+") << calx::make_time(offset);
    return text.str();
}

std::string type_text(const calx::sys_info& period) {
    return offset_text(period.offset) + (period.save != calx::minutes{0} ? " daylight " : " standard ") + period.abbrev;
}

std::string period_text(const calx::sys_info& period) {
    std::ostringstream text;
    text << period;
    return text.str();
}

}  // namespace calx_tool
