// What the subcommands of calx-tz answer, as plain records, and the writers that render them: one for
// text, one for a JSON document. A subcommand hands each record to the writer as soon as it has it and
// the writer puts it on its stream at once, so a writer needs no more memory than one record, however
// long the answer.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "calx/tz.h"

namespace calx_tool {

// now: a zone at the current instant. Several zones make a list, all at the same instant.
struct now_answer {
    std::string_view zone;
    calx::sys_seconds utc;
    calx::local_seconds local;
    calx::sys_info period;
};
struct now_list {};

// info and local: answers about one zone, one for each instant or wall-clock time asked.
struct answer_list {
    std::string_view zone;
};

// info: the period that holds at an instant, and the instant on the zone's clocks.
struct info_answer {
    std::string_view zone;
    calx::sys_seconds instant;
    calx::local_seconds local;
    calx::sys_info period;
};

// local: what a wall-clock time is in a zone.
struct local_answer {
    std::string_view zone;
    calx::local_seconds local;
    calx::local_info info;
    std::vector<calx::sys_seconds> utc;  // the instants it names: one, none in a gap, two in an overlap
};

// convert: one instant as the wall-clock time where it was given and in each target zone.
struct zone_time {
    std::string_view zone;
    calx::local_seconds local;
    calx::sys_info period;
};
// A time given with Z or an offset and no zone: shown as it was given.
struct offset_time {
    calx::local_seconds local;
    calx::seconds offset;
    bool written_z;  // the offset was given as Z
};
struct conversion {
    std::variant<zone_time, offset_time> from;
    calx::sys_seconds utc;
    std::vector<zone_time> to;  // in the order asked
};

// transitions: the changes of offset or abbreviation of a zone, from the start of one year to the end
// of another.
struct change_list {
    std::string_view zone;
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
    virtual void end_list() = 0;
};

// Text for people: the lines the README shows.
std::unique_ptr<answer_writer> make_text_writer(std::ostream& out);
// One JSON document on one line, for scripts.
std::unique_ptr<answer_writer> make_json_writer(std::ostream& out);
// The JSON document of a run that has no answer: {"error":"<message>"}.
void write_json_error(std::ostream& out, std::string_view message);

}  // namespace calx_tool
