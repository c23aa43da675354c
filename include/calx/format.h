// Instants and wall-clock times as text: formatting with the conversions of C's strftime, parsing them
// back, and the forms that logs, JSON and command lines use (RFC 3339, ISO 8601). Needs the library.
// Every function may be called from any thread; the time point may have any integer precision.
//
// The conversions, as strftime writes them in the C locale:
//   %a %A   Sun, Sunday             %b %h %B  Mar, March           %c  %a %b %e %H:%M:%S %Y
//   %C      century (year / 100, rounded down)                    %d %e  day: 05, " 5"
//   %D %x   %m/%d/%y                %F  %Y-%m-%d                  %g %G  ISO 8601 week-based year: 24, 2024
//   %H %I   hour: 00-23, 01-12      %j  day of the year: 001-366  %m %M  month 01-12, minute 00-59
//   %n %t   new line, tab           %p  AM, PM                    %r  %I:%M:%S %p     %R  %H:%M
//   %s      seconds since 1970-01-01 00:00:00 UTC                 %S  seconds 00-59, and the fraction below
//   %T %X   %H:%M:%S                %u %w  weekday: 1-7 from Monday, 0-6 from Sunday
//   %U %W   week of the year from its first Sunday, Monday: 00-53     %V  ISO 8601 week: 01-53
//   %y      year % 100: 00-99       %Y  year, as many digits as it has: 2024, 5, -44
//   %z      offset +hhmm            %Z  abbreviation (CEST)       %%  a %
// The forms with E (%Ec %EC %Ex %EX %Ey %EY) and O (%Od %Oe %OH %OI %Om %OM %OS %Ou %OU %OV %Ow %OW %Oy)
// are the same in the C locale. And these extensions:
//   %Ez     offset +hh:mm           %E*z  offset +hh:mm:ss
//   %E4Y    year with its sign and four digits at least: 0005, -0044
//   %E#S    seconds with exactly # (0-18) fraction digits
//   %E*S    seconds with the fraction's significant digits
// %S writes the fraction at the time point's precision: a sys_time<milliseconds> gives 05.123; so do %T,
// %r, %X and %c, which contain it. %z truncates an offset with seconds (local mean time) to minutes, as
// strftime does. Years beyond 9999 and before 0 format in full; the output for whole seconds equals
// glibc's strftime in the C locale.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "calx/tz.h"

namespace calx {

// ---- Errors ---------------------------------------------------------------------------------------

// Thrown for a format that cannot be followed: an unknown conversion, a lone % at the end, or %z or %Z
// for a wall-clock time, which has no zone.
// Example: format("%Y-%Q", tp) throws "at character 4 of format \"%Y-%Q\": unknown conversion %Q".
class CALX_EXPORT format_error : public std::runtime_error {
public:
    explicit format_error(const std::string& what);
};

// Thrown for a text that does not parse; says at which character of which text what was expected. In
// the message, bytes that do not print are escaped (\x01) and a long text is cut around the character.
// Example: parse("%F", "2024-13-01") throws "at character 6 of \"2024-13-01\": month 13 is out of range 1-12".
class CALX_EXPORT parse_error : public std::runtime_error {
    std::size_t position_;
    std::size_t problem_at_;  // where the problem begins in what()

public:
    // `position`: the character of `text` where the problem lies, from 1; 0 for the text as a whole.
    parse_error(std::size_t position, std::string_view text, std::string_view problem);
    std::size_t position() const noexcept { return position_; }
    // What is wrong, without the text: "month 13 is out of range 1-12".
    std::string_view problem() const noexcept { return std::string_view(what()).substr(problem_at_); }
};

namespace detail {

// A time point as the compiled formatter takes it: whole seconds since 1970-01-01 00:00:00, and the
// fraction of a second in `digits` decimal digits.
struct split_time {
    std::int64_t seconds;
    std::int64_t fraction;
    unsigned digits;
};

template <class Duration>
split_time split(const Duration& d) noexcept {
    static_assert(!std::chrono::treat_as_floating_point_v<typename Duration::rep>,
                  "calx formats and parses time points with an integer count");
    using precision = typename hh_mm_ss<Duration>::precision;
    const seconds whole = std::chrono::floor<seconds>(d);
    return {whole.count(), std::chrono::duration_cast<precision>(d - whole).count(),
            hh_mm_ss<Duration>::fractional_width};
}

// Append the formatted instant (in `zone`; UTC when null) or wall-clock time to `out`. Throw
// format_error and leave `out` as it was when the format cannot be followed.
CALX_EXPORT void append_time(std::string& out, std::string_view fmt, split_time utc, const time_zone* zone);
CALX_EXPORT void append_local_time(std::string& out, std::string_view fmt, split_time local);
CALX_EXPORT void append_rfc3339(std::string& out, split_time utc, const time_zone* zone, int fraction_digits);

// The unit of the result of a parse: its period, and the range of its count.
struct time_unit {
    std::intmax_t num;
    std::intmax_t den;
    std::int64_t min;
    std::int64_t max;
};

template <class Duration>
constexpr time_unit unit_of() noexcept {
    using rep = typename Duration::rep;
    static_assert(std::is_integral_v<rep> && sizeof(rep) <= sizeof(std::int64_t),
                  "calx parses into time points with an integer count of at most 64 bits");
    constexpr bool narrower = std::numeric_limits<rep>::digits < std::numeric_limits<std::int64_t>::digits;
    return {Duration::period::num, Duration::period::den,
            narrower ? std::int64_t{std::numeric_limits<rep>::min()} : std::numeric_limits<std::int64_t>::min(),
            narrower ? std::int64_t{std::numeric_limits<rep>::max()} : std::numeric_limits<std::int64_t>::max()};
}

// What a parse reads and how a wall-clock time becomes the result.
enum class text_form : std::uint8_t { strftime, rfc3339, iso_instant, iso_local };
enum class resolution : std::uint8_t { utc, in_zone, earliest, latest, local };

struct parse_request {
    text_form form;
    std::string_view fmt;  // for text_form::strftime
    const time_zone* zone;
    resolution resolve;
    time_unit unit;
    bool throws;  // throw the error instead of returning it
};

// What a parse found: the count of the result's unit, or the error; and what else the text held.
struct parsed {
    std::int64_t count = 0;
    std::optional<parse_error> error;
    std::optional<seconds> offset;
    std::string abbrev;
    const time_zone* zone = nullptr;
};

CALX_EXPORT parsed parse_time(const parse_request& request, std::string_view text);

// The time point a parse gives for T: sys_time<T> for a duration T, T itself for a time point.
template <class T>
struct sys_result {
    using type = sys_time<T>;
};
template <class Duration>
struct sys_result<sys_time<Duration>> {
    using type = sys_time<Duration>;
};
template <class T>
struct local_result {
    using type = local_time<T>;
};
template <class Duration>
struct local_result<local_time<Duration>> {
    using type = local_time<Duration>;
};
#if CALX_HAS_STD_CALENDAR
template <class Duration>
struct local_result<std::chrono::local_time<Duration>> {
    using type = std::chrono::local_time<Duration>;
};
#endif
template <class T>
using sys_result_t = typename sys_result<T>::type;
template <class T>
using local_result_t = typename local_result<T>::type;

}  // namespace detail

// ---- Formatting -----------------------------------------------------------------------------------
// Example: the clocks in Berlin went forward at 2024-03-31 01:00:00 UTC.
//   const sys_seconds tp{seconds{1711846800}};
//   format("%Y-%m-%dT%H:%M:%S%Ez %Z", tp, locate_zone("Europe/Berlin")) == "2024-03-31T03:00:00+02:00 CEST"
//   format("%F %T", sys_time<milliseconds>{milliseconds{1711846800123}}) == "2024-03-31 01:00:00.123"
//   format("%A %d %B %Y, week %V", local_days{year{2024} / 12 / 30}) == "Monday 30 December 2024, week 01"
// Call it as calx::format: in C++20, argument-dependent lookup also finds std::format for the standard
// time points. All throw format_error for a format that cannot be followed.

// An instant in UTC (%Z is UTC, %z +0000), or in `zone` (UTC when null).
template <class Duration>
std::string format(std::string_view fmt, const sys_time<Duration>& tp, const time_zone* zone = nullptr) {
    std::string out;
    out.reserve(fmt.size() + 32);
    detail::append_time(out, fmt, detail::split(tp.time_since_epoch()), zone);
    return out;
}

// An instant in the zone of a zoned time.
template <class Duration>
std::string format(std::string_view fmt, const zoned_time<Duration>& tp) {
    return calx::format(fmt, tp.get_sys_time(), tp.get_time_zone());
}

// A wall-clock time: %z, %Ez, %E*z and %Z are errors (there is no zone); %s counts the seconds of the
// wall clock since 1970-01-01 00:00:00.
template <class Duration>
std::string format(std::string_view fmt, const local_time<Duration>& tp) {
    std::string out;
    out.reserve(fmt.size() + 32);
    detail::append_local_time(out, fmt, detail::split(tp.time_since_epoch()));
    return out;
}

// The same, appended to `out`, which grows only as a string does when text is appended: a loop that
// reuses one string does not allocate. `out` keeps its content when format_error is thrown.
template <class Duration>
std::string& format_to(std::string& out, std::string_view fmt, const sys_time<Duration>& tp,
                       const time_zone* zone = nullptr) {
    detail::append_time(out, fmt, detail::split(tp.time_since_epoch()), zone);
    return out;
}
template <class Duration>
std::string& format_to(std::string& out, std::string_view fmt, const zoned_time<Duration>& tp) {
    return calx::format_to(out, fmt, tp.get_sys_time(), tp.get_time_zone());
}
template <class Duration>
std::string& format_to(std::string& out, std::string_view fmt, const local_time<Duration>& tp) {
    detail::append_local_time(out, fmt, detail::split(tp.time_since_epoch()));
    return out;
}

#if CALX_HAS_STD_CALENDAR
// C++20's wall-clock times, as the library's own.
template <class Duration>
std::string format(std::string_view fmt, const std::chrono::local_time<Duration>& tp) {
    return calx::format(fmt, local_time<Duration>{tp.time_since_epoch()});
}
template <class Duration>
std::string& format_to(std::string& out, std::string_view fmt, const std::chrono::local_time<Duration>& tp) {
    return calx::format_to(out, fmt, local_time<Duration>{tp.time_since_epoch()});
}
#endif

// RFC 3339: 2024-03-31T03:00:00+02:00 in `zone`, 2024-03-31T01:00:00Z in UTC (a null zone). The
// fraction has exactly `fraction_digits` digits (0-18; by default those of the precision), cut, not
// rounded. Years outside 0000-9999 keep their sign and every digit (-0044, 12024), and an offset with
// seconds (local mean time) is written +hh:mm:ss; parse_rfc3339 reads both back.
// Throws format_error for fraction_digits outside 0-18.
template <class Duration>
std::string format_rfc3339(const sys_time<Duration>& tp, const time_zone* zone = nullptr,
                           int fraction_digits = hh_mm_ss<Duration>::fractional_width) {
    std::string out;
    detail::append_rfc3339(out, detail::split(tp.time_since_epoch()), zone, fraction_digits);
    return out;
}

// ---- Parsing --------------------------------------------------------------------------------------
// The same conversions read back. Letters and names match without regard to case, a white-space character
// of the format (and %n, %t) matches any run of white space, other characters match themselves. Numbers
// take up to their width in digits (%Y and %G: a sign and any number of digits, but four when a conversion
// that reads digits follows, as in %Y%m%d; %C likewise up to three, or two); %e also takes a leading space. Weekday,
// month names and AM/PM take the full or abbreviated English name. %S reads an optional fraction (.123) at the result's
// precision: a fraction the precision cannot hold is an error, not cut. The offset conversions (%z, %Ez, %E*z) read
// +hh, +hhmm, +hh:mm, +hh:mm:ss or Z. %Z reads a zone name of the database, which then is the zone, or
// else an abbreviation, which is reported and not used; a word that is both (MST, CET) is the abbreviation
// when it is the one the zone given to parse has at that time. Fields that contradict each other (a weekday that
// is not the date's) are errors, as are a field out of range, text left over, an empty or a cut-off text.
//
// The result type T is a duration (parse<milliseconds>(...) gives a sys_time<milliseconds>) or the time
// point itself (parse<sys_seconds>(...)); the default is seconds. A result coarser than seconds must hold
// the text's time exactly.
//
// An offset in the text fixes the instant; a %z that drops the seconds of the zone's offset (local mean
// time, which strftime writes as minutes) is read as the zone's own (where two periods write the same
// minutes, the one of the text's abbreviation). Otherwise the fields are a wall-clock
// time in the zone, resolved as time_zone::to_sys resolves it.
//
// Example:
//   parse("%Y-%m-%dT%H:%M:%S%Ez %Z", "2024-03-31T03:00:00+02:00 CEST") == sys_seconds{seconds{1711846800}}
//   parse("%F %T", "2024-10-27 02:30:00", locate_zone("Europe/Berlin"))  // throws ambiguous_local_time
//   parse("%F %T", "2024-10-27 02:30:00", locate_zone("Europe/Berlin"), choose::latest)  // 01:30:00 UTC
//   parse("%F", "2024-13-01")  // throws parse_error "at character 6 of "2024-13-01": month 13 is out of range 1-12"
//   const auto r = try_parse("%F %T %Z", "2024-07-01 12:00:00 Europe/Berlin");
//   r.ok() && r.value() == sys_seconds{seconds{1719828000}} && r.zone() == locate_zone("Europe/Berlin")

namespace detail {

// The count fits the result: the parse checked it against the unit's range.
template <class R>
R value_of(const parsed& p) {
    using rep = typename R::duration::rep;
    return R{typename R::duration{static_cast<rep>(p.count)}};
}

}  // namespace detail

// The result of a parse that does not throw: the time or the error, and the offset, abbreviation and
// zone that the text held (also when it failed after reading them).
template <class T>
class parse_result {
    std::variant<T, parse_error> outcome_;
    std::optional<seconds> offset_;
    std::string abbrev_;
    const time_zone* zone_;

public:
    explicit parse_result(detail::parsed&& p)
        : outcome_(p.error ? std::variant<T, parse_error>(std::in_place_index<1>, std::move(*p.error))
                           : std::variant<T, parse_error>(std::in_place_index<0>, detail::value_of<T>(p))),
          offset_(p.offset),
          abbrev_(std::move(p.abbrev)),
          zone_(p.zone) {}

    bool ok() const noexcept { return outcome_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    // The time; throws the parse_error when there is none.
    const T& value() const {
        if (const parse_error* e = error()) throw *e;
        return *std::get_if<0>(&outcome_);
    }
    // The error, or null.
    const parse_error* error() const noexcept { return std::get_if<1>(&outcome_); }
    // The offset the text held (%z, %Ez, %E*z or Z), as written.
    const std::optional<seconds>& offset() const noexcept { return offset_; }
    // What %Z read when it named no zone; empty otherwise.
    const std::string& abbrev() const noexcept { return abbrev_; }
    // The zone %Z named, or null.
    const time_zone* zone() const noexcept { return zone_; }
};

namespace detail {

template <class R>
parsed parse_as(text_form form, std::string_view fmt, std::string_view text, const time_zone* zone, resolution how,
                bool throws) {
    return parse_time({form, fmt, zone, how, unit_of<typename R::duration>(), throws}, text);
}

}  // namespace detail

// An instant: a wall-clock time in the text is read as UTC. Throws parse_error.
template <class T = seconds>
detail::sys_result_t<T> parse(std::string_view fmt, std::string_view text) {
    using R = detail::sys_result_t<T>;
    return detail::value_of<R>(
        detail::parse_as<R>(detail::text_form::strftime, fmt, text, nullptr, detail::resolution::utc, true));
}
// An instant: a wall-clock time in the text is read in `zone` (UTC when null). Throws parse_error, and
// nonexistent_local_time or ambiguous_local_time as time_zone::to_sys.
template <class T = seconds>
detail::sys_result_t<T> parse(std::string_view fmt, std::string_view text, const time_zone* zone) {
    using R = detail::sys_result_t<T>;
    return detail::value_of<R>(
        detail::parse_as<R>(detail::text_form::strftime, fmt, text, zone, detail::resolution::in_zone, true));
}
// The same, taking the chosen instant of a wall-clock time that names none or two.
template <class T = seconds>
detail::sys_result_t<T> parse(std::string_view fmt, std::string_view text, const time_zone* zone, choose z) {
    using R = detail::sys_result_t<T>;
    const auto how = z == choose::earliest ? detail::resolution::earliest : detail::resolution::latest;
    return detail::value_of<R>(detail::parse_as<R>(detail::text_form::strftime, fmt, text, zone, how, true));
}
// A wall-clock time; an offset or zone in the text is checked, not applied. T may also be C++20's
// std::chrono::local_time<D>. Throws parse_error.
template <class T = seconds>
detail::local_result_t<T> parse_local(std::string_view fmt, std::string_view text) {
    using R = detail::local_result_t<T>;
    return detail::value_of<R>(
        detail::parse_as<R>(detail::text_form::strftime, fmt, text, nullptr, detail::resolution::local, true));
}

// The same without throwing: errors, including a wall-clock time that the zone skipped or repeated, come
// back in the result.
template <class T = seconds>
parse_result<detail::sys_result_t<T>> try_parse(std::string_view fmt, std::string_view text) {
    using R = detail::sys_result_t<T>;
    return parse_result<R>(
        detail::parse_as<R>(detail::text_form::strftime, fmt, text, nullptr, detail::resolution::utc, false));
}
template <class T = seconds>
parse_result<detail::sys_result_t<T>> try_parse(std::string_view fmt, std::string_view text, const time_zone* zone) {
    using R = detail::sys_result_t<T>;
    return parse_result<R>(
        detail::parse_as<R>(detail::text_form::strftime, fmt, text, zone, detail::resolution::in_zone, false));
}
template <class T = seconds>
parse_result<detail::sys_result_t<T>> try_parse(std::string_view fmt, std::string_view text, const time_zone* zone,
                                                choose z) {
    using R = detail::sys_result_t<T>;
    const auto how = z == choose::earliest ? detail::resolution::earliest : detail::resolution::latest;
    return parse_result<R>(detail::parse_as<R>(detail::text_form::strftime, fmt, text, zone, how, false));
}
template <class T = seconds>
parse_result<detail::local_result_t<T>> try_parse_local(std::string_view fmt, std::string_view text) {
    using R = detail::local_result_t<T>;
    return parse_result<R>(
        detail::parse_as<R>(detail::text_form::strftime, fmt, text, nullptr, detail::resolution::local, false));
}

// ---- Standard forms -------------------------------------------------------------------------------
// Example:
//   parse_rfc3339("2024-03-31T03:00:00+02:00") == sys_seconds{seconds{1711846800}}
//   parse_rfc3339<milliseconds>("2024-03-31T01:00:00.250Z").time_since_epoch().count() == 1711846800250
//   parse_iso_instant("@1711846800") == parse_iso_instant("2024-03-31 03:00+0200")
//   try_parse_iso_local("2024-03-31T02:30").value() == local_days{year{2024} / 3 / 31} + 2h + 30min

// RFC 3339, as format_rfc3339 writes it: YYYY-MM-DDThh:mm:ss, an optional fraction, and Z or +hh:mm
// (t or a space may stand for the T, z for the Z; a year may have a sign or a fifth digit, an offset
// seconds). Throws parse_error.
template <class T = seconds>
detail::sys_result_t<T> parse_rfc3339(std::string_view text) {
    using R = detail::sys_result_t<T>;
    return detail::value_of<R>(
        detail::parse_as<R>(detail::text_form::rfc3339, {}, text, nullptr, detail::resolution::utc, true));
}
template <class T = seconds>
parse_result<detail::sys_result_t<T>> try_parse_rfc3339(std::string_view text) {
    using R = detail::sys_result_t<T>;
    return parse_result<R>(
        detail::parse_as<R>(detail::text_form::rfc3339, {}, text, nullptr, detail::resolution::utc, false));
}

// An instant as command lines and logs write it: an ISO 8601 date and time YYYY-MM-DDThh:mm[:ss[.fff]]
// (a space may stand for the T; the year may have a sign and five digits) followed by Z or an offset
// +hh, +hhmm or +hh:mm; or @SECONDS since 1970-01-01 00:00:00 UTC, which may have a fraction. Throws
// parse_error, also for a date and time without an offset.
template <class T = seconds>
detail::sys_result_t<T> parse_iso_instant(std::string_view text) {
    using R = detail::sys_result_t<T>;
    return detail::value_of<R>(
        detail::parse_as<R>(detail::text_form::iso_instant, {}, text, nullptr, detail::resolution::utc, true));
}
template <class T = seconds>
parse_result<detail::sys_result_t<T>> try_parse_iso_instant(std::string_view text) {
    using R = detail::sys_result_t<T>;
    return parse_result<R>(
        detail::parse_as<R>(detail::text_form::iso_instant, {}, text, nullptr, detail::resolution::utc, false));
}

// The wall-clock time of the same form (no @SECONDS). An offset, when the text has one, is reported in
// the result and not applied. Throws parse_error.
template <class T = seconds>
detail::local_result_t<T> parse_iso_local(std::string_view text) {
    using R = detail::local_result_t<T>;
    return detail::value_of<R>(
        detail::parse_as<R>(detail::text_form::iso_local, {}, text, nullptr, detail::resolution::local, true));
}
template <class T = seconds>
parse_result<detail::local_result_t<T>> try_parse_iso_local(std::string_view text) {
    using R = detail::local_result_t<T>;
    return parse_result<R>(
        detail::parse_as<R>(detail::text_form::iso_local, {}, text, nullptr, detail::resolution::local, false));
}

}  // namespace calx
