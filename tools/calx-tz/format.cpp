/*
 * Builds display strings from what the library streams or formats. The period texts rest on the
 * offset text or on the library's own output, and names, abbreviations and streamed text pass
 * through printable before they are shown.
 */
#include "format.h"

#include <algorithm>

#include "printable.h"

namespace calx_tool {

std::string offset_text(calx::seconds offset) {
    // A negative offset streams with its own minus sign, so only the plus is added here.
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
        // The last line may lack a line feed: find then gives npos, min cuts that to the size, and
        // the next start lies past the end, which stops the loop.
        const std::size_t end = std::min(text.find('\n', line), text.size());
        shown += printable(text.substr(line, end - line)) + '\n';
        line = end + 1;
    }
    return shown;
}

std::string formatted(std::string_view format, sys_micros tp, const calx::time_zone* zone) {
    const calx::sys_seconds whole = std::chrono::floor<calx::seconds>(tp);
    // With %S a time in microseconds would come out as 05.000000; in whole seconds it is 05.
    if (whole == tp) return calx::format(format, whole, zone);
    return calx::format(format, tp, zone);
}

}  // namespace calx_tool
