#include "format.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "printable.h"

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
    std::string text = offset < calx::seconds{0} ? "" : "+";
    return text += stream_text(calx::make_time(offset));
}

std::string written_offset_text(calx::seconds offset) {
    std::string text = offset_text(offset);
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, ":00") == 0) text.resize(text.size() - 3);
    return text;
}

std::string type_text(const calx::sys_info& period) {
    return offset_text(period.offset) + (period.save != calx::minutes{0} ? " daylight " : " standard ") +
           printable(period.abbrev);
}

std::string period_text(const calx::sys_info& period) { return printable(stream_text(period)); }

std::string zone_dump_text(const calx::time_zone& zone) {
    const std::string library_text = stream_text(zone);
    const std::string_view text = library_text;
    std::string shown = printable(zone.name()) + '\n';
    // Each line after the name on its own, so that the line breaks stay.
    for (std::size_t line = zone.name().size() + 1; line < text.size();) {
        const std::size_t end = std::min(text.find('\n', line), text.size());
        shown += printable(text.substr(line, end - line)) + '\n';
        line = end + 1;
    }
    return shown;
}

}  // namespace calx_tool
