// What the tool reads from its command line: instants, wall-clock times and years, and the two kinds
// of error it reports.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

// An ISO 8601 date and time, YYYY-MM-DDThh:mm[:ss] (a space may stand for the T), optionally followed
// by Z or a +hh:mm / -hh:mm offset.
struct date_time {
    calx::local_seconds wall;             // a time of day alone counts from 1970-01-01
    std::optional<calx::seconds> offset;  // set by Z (zero) or by an offset
    bool written_z = false;               // the offset was Z
    bool dated = true;                    // false for a time of day alone
};

// Throws usage_error naming the text and what was expected.
date_time parse_date_time(std::string_view text);
// What convert reads: a date and time as above, or a time of day alone, hh:mm[:ss] with or without Z or
// an offset, which stands for that time today.
date_time parse_convert_time(std::string_view text);
// A date and time with Z or an offset, or @SECONDS since 1970-01-01 00:00:00 UTC.
calx::sys_seconds parse_instant(std::string_view text);
// A date and time without Z or an offset.
calx::local_seconds parse_local(std::string_view text);
// The UTC instant that `t`, read from `text`, names; it must carry an offset. Throws usage_error naming
// the text when the instant lies outside the dates above.
calx::sys_seconds instant_of(const date_time& t, std::string_view text);

}  // namespace calx_tool
