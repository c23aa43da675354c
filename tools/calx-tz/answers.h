// What the subcommands of calx-tz answer, as plain records, and the writers that render them: one for
// text, one for a JSON document. A subcommand hands each record to the writer as soon as it has it and
// the writer puts it on its stream at once, so a writer needs no more memory than one record, however
// long the answer.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calx/tz.h"

namespace calx_tool {

// An instant or a wall-clock time that the command line gave: to the microsecond, the finest precision
// that holds every year from -32767 to 32767. The zones' own instants are whole seconds.
using sys_micros = calx::sys_time<std::chrono::microseconds>;
using local_micros = calx::local_time<std::chrono::microseconds>;

// Every answer names the zone it is for: one of the database, or one the tool made (from TZ, or UTC for
// a machine that names no zone).

// now: a zone at the current instant. Several zones make a list, all at the same instant.
struct now_answer {
    const calx::time_zone* zone;
    calx::sys_seconds utc;
    calx::local_seconds local;
    calx::sys_info period;
};
struct now_list {};

// info and local: answers about one zone, one for each instant or wall-clock time asked.
struct answer_list {
    const calx::time_zone* zone;
};

// info: the period that holds at an instant, and the instant on the zone's clocks.
struct info_answer {
    const calx::time_zone* zone;
    sys_micros instant;
    local_micros local;
    calx::sys_info period;
};

// local: what a wall-clock time is in a zone.
struct local_answer {
    const calx::time_zone* zone;
    calx::local_seconds local;
    calx::local_info info;
    std::vector<calx::sys_seconds> utc;  // the instants it names: one, none in a gap, two in an overlap
};

// convert: one instant as the wall-clock time where it was given and in each target zone.
struct zone_time {
    const calx::time_zone* zone;
    local_micros local;
    calx::sys_info period;
};
// A time given with Z or an offset and no zone, shown as it was given; an instant given as @SECONDS or
// now is shown in UTC, as Z.
struct offset_time {
    local_micros local;
    calx::seconds offset;
    bool written_z;  // the offset was given as Z, or the time as an instant
};
struct conversion {
    std::variant<zone_time, offset_time> from;
    sys_micros utc;
    std::vector<zone_time> to;  // in the order asked
};

// transitions: the changes of offset or abbreviation of a zone, from the start of one year to the end
// of another.
struct change_list {
    const calx::time_zone* zone;
    int since_year;
    int until_year;
};
// The instant of a change, read on the clocks before it and after it.
struct change {
    calx::sys_seconds instant;
    calx::local_seconds local_before;
    calx::sys_info before;  // ends at the change
    calx::local_seconds local_after;
    calx::sys_info after;  // begins at the change
};

// zones: a list of calx::time_zone; leaps: a list of calx::leap_second.
struct zone_list {};
struct leap_list {};

// dump: the diagnostic text of some zones, or of the whole database, one zone at a time, then the
// leap seconds.
struct dump_list {
    const calx::tzdb& db;  // its version; at the end its leap seconds, which loading the zones may fill
    bool whole_database;   // text: as the library prints a database
};
struct zone_dump {
    const calx::time_zone& zone;  // loaded
};

// diff: the zones that answer differently in two zoneinfo trees over a range of years, in name order.
struct tree_comparison {
    std::string_view old_directory;
    std::string_view old_version;
    std::string_view new_directory;
    std::string_view new_version;
    int since_year;
    int until_year;
};
// A zone in one tree only, or in both with answers that differ: the first instant of the years at which
// the offset, the abbreviation or the daylight mark differ, and the answer of each tree there.
struct zone_difference {
    enum kind { added, removed, changed };
    kind change;
    std::string_view zone;
    calx::sys_seconds at{};  // changed only, as the two answers
    zone_time old_answer{};
    zone_time new_answer{};
};

// version: of the library and of the zone data.
struct version_answer {
    std::string_view library;
    std::string_view data;
};

// A writer takes one answer: one write() of a single answer, or a list, written as its heading, then
// its items, then end_list().
class answer_writer {
public:
    virtual ~answer_writer() = default;

    virtual void write(const now_answer& answer) = 0;
    virtual void write(const conversion& answer) = 0;
    virtual void write(const version_answer& answer) = 0;

    virtual void begin(const now_list& heading) = 0;
    virtual void begin(const answer_list& heading) = 0;
    virtual void write(const info_answer& item) = 0;
    virtual void write(const local_answer& item) = 0;
    virtual void begin(const change_list& heading) = 0;
    virtual void write(const change& item) = 0;
    virtual void begin(const zone_list& heading) = 0;
    virtual void write(const calx::time_zone& item) = 0;
    virtual void begin(const leap_list& heading) = 0;
    virtual void write(const calx::leap_second& item) = 0;
    virtual void begin(const dump_list& heading) = 0;
    virtual void write(const zone_dump& item) = 0;
    virtual void begin(const tree_comparison& heading) = 0;
    virtual void write(const zone_difference& item) = 0;
    virtual void end_list() = 0;
};

// Text for people: the lines the README shows. With a line format, the answers of now, info, convert
// and transitions are instead one line each, the instant in its zone as calx::format writes it: now's
// and info's instant, each target time of convert, the instant of each change in the zone after it.
// Throws usage_error for a format that calx::format cannot follow.
std::unique_ptr<answer_writer> make_text_writer(std::ostream& out,
                                                const std::optional<std::string>& line_format = std::nullopt);
// One JSON document on one line, for scripts.
std::unique_ptr<answer_writer> make_json_writer(std::ostream& out);
// The JSON document of a run that has no answer: {"error":"<message>"}.
void write_json_error(std::ostream& out, std::string_view message);

}  // namespace calx_tool
