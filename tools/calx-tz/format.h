// How the tool spells instants, offsets, periods and zones: in text for people and in ISO form for JSON.
// The dates and times are calx::format's; the text shows abbreviations and names printable (printable.h).
#pragma once

#include <new>
#include <sstream>
#include <string>
#include <string_view>

#include "answers.h"
#include "calx/format.h"
#include "calx/tz.h"

namespace calx_tool {

// What the stream output of `value` writes, such as a zone's diagnostic text. A string stream fails
// only when it cannot grow, and then this throws std::bad_alloc rather than return a part of the text.
template <class T>
std::string stream_text(const T& value) {
    std::ostringstream text;
    text << value;
    if (!text) throw std::bad_alloc();
    return std::move(text).str();
}

// 32767-12-31 00:00:00 UTC, where zones stop describing time: a period that ends there has no end.
inline constexpr calx::sys_seconds end_of_zone_data{calx::sys_days{calx::year::max() / 12 / 31}.time_since_epoch()};

// The year with at least four digits and its sign, and the seconds with the fraction a time has, if any:
// the years -32768 and 32768 just beyond the calendar's ends come out as any other.
inline constexpr std::string_view text_form = "%E4Y-%m-%d %H:%M:%E*S";
inline constexpr std::string_view iso_form = "%E4Y-%m-%dT%H:%M:%E*S";

// Text: 2024-03-31 01:00:00Z for a UTC instant, 2024-03-31 03:00:00 for a wall-clock time.
template <class Duration>
std::string instant_text(calx::sys_time<Duration> tp) {
    return calx::format(text_form, tp) + 'Z';
}
template <class Duration>
std::string local_text(calx::local_time<Duration> tp) {
    return calx::format(text_form, tp);
}
// ISO: 2024-03-31T01:00:00Z and 2024-03-31T03:00:00, which the tool reads back as input.
template <class Duration>
std::string instant_iso(calx::sys_time<Duration> tp) {
    return calx::format(iso_form, tp) + 'Z';
}
template <class Duration>
std::string local_iso(calx::local_time<Duration> tp) {
    return calx::format(iso_form, tp);
}

// +02:00:00, -05:00:00.
std::string offset_text(calx::seconds offset);
// +02:00, -05:00, as an offset is written after a time; +00:53:28 when it has seconds.
std::string written_offset_text(calx::seconds offset);
// +02:00:00 daylight CEST.
std::string type_text(const calx::sys_info& period);
// from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: +02:00:00 daylight CEST.
std::string period_text(const calx::sys_info& period);
// The library's diagnostic text of a loaded zone: its name, then a line for its first type and for
// each transition.
std::string zone_dump_text(const calx::time_zone& zone);

// An instant in a zone as `format` (calx::format's conversions) writes it: in whole seconds when it is a
// whole second, so that %S and %T show a fraction only when the time has one.
std::string formatted(std::string_view format, sys_micros tp, const calx::time_zone* zone);

}  // namespace calx_tool
