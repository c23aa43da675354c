// What the tool reads from its command line: instants and wall-clock times, which the library parses
// and the tool bounds to the years it prints, and the two kinds of error it reports.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "answers.h"
#include "calx/tz.h"

namespace calx_tool {

// The command line is wrong: exit status 2.
struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The question is well formed but has no answer (an unknown zone, an unreadable file): exit status 1.
struct answer_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Library messages such as "discover_tz_dir failed\n" end in a line feed; the tool prints one line.
std::string one_line(std::string text);

// The dates the tool accepts and prints: -32767-01-01 00:00:00 to 32767-12-31 23:59:59.
inline constexpr calx::sys_seconds earliest_instant{calx::seconds{-1096193779200}};
inline constexpr calx::sys_seconds latest_instant{calx::seconds{971890963199}};
// Whether an instant or a wall-clock time, counted from 1970-01-01 00:00:00, lies within those dates.
constexpr bool readable(calx::seconds since_epoch) {
    return since_epoch >= earliest_instant.time_since_epoch() && since_epoch <= latest_instant.time_since_epoch();
}

// The current instant, in whole seconds.
calx::sys_seconds now();

// What convert reads: an ISO 8601 date and time YYYY-MM-DDThh:mm[:ss[.ffffff]] or a time of day alone
// hh:mm[:ss[.ffffff]], either with Z, +hh, +hhmm or +hh:mm after it or with nothing; or an instant,
// @SECONDS or now, which stands for its time in UTC written with Z.
struct given_time {
    local_micros wall;                    // a time of day alone counts from 1970-01-01
    std::optional<calx::seconds> offset;  // set by Z (zero) or by an offset
    bool written_z = false;               // the offset was Z, or the time an instant
    bool dated = true;                    // false for a time of day alone
};

// Each throws usage_error naming the text, and where it goes wrong and what was expected.
given_time parse_convert_time(std::string_view text);
// An instant: a date and time with Z or an offset, @SECONDS since 1970-01-01 00:00:00 UTC, or now.
sys_micros parse_instant(std::string_view text);
// A date and time, to the second, without Z or an offset.
calx::local_seconds parse_local(std::string_view text);
// The UTC instant that `t`, read from `text`, names; it must carry an offset. Throws usage_error naming
// the text when the instant lies outside the dates above.
sys_micros instant_of(const given_time& t, std::string_view text);

}  // namespace calx_tool
