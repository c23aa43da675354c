// The subcommands of calx-tz. Each computes its answer and hands it to `out` piece by piece, and throws
// usage_error or answer_error (input.h), or what the library throws, when it cannot answer. Each checks
// its arguments and finds its zones before it hands over the first piece.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "answers.h"
#include "calx/tz.h"

namespace calx_tool {

// Where a command reports a part of its answer that it cannot give, one message each, while it goes on
// with the rest.
using problem_report = std::function<void(const std::string& message)>;
// Where a command says, before its answer, what the answer rests on that the asker would not expect,
// such as UTC standing in for a machine that names no zone. The answer is whole all the same.
using notice_report = std::function<void(const std::string& message)>;

// Where no zone is named, the answer is for the zone that TZ names, as date(1) reads it, else for the
// machine's zone, else for UTC with a notice. `tz` is TZ's value, or nothing when it is not set.

// For each zone (the one above when none is named) the current instant, the local time and its period.
void now_command(answer_writer& out, const notice_report& notice, const std::optional<std::string>& tz,
                 const std::vector<std::string>& zones);
void info_command(answer_writer& out, const std::string& zone, const std::vector<std::string>& instants);
void local_command(answer_writer& out, const std::string& zone, const std::vector<std::string>& times);

struct convert_request {
    std::string time;                    // a date and time, or a time of day alone that stands for today
    std::string from;                    // may be empty when `time` carries Z or an offset
    std::vector<std::string> to;         // the zone above when empty
    std::optional<calx::choose> choice;  // for a time in a gap or an overlap
};
// Answers only with times that the tool reads back: the instant and every wall-clock time within the
// years -32767 to 32767.
void convert_command(answer_writer& out, const notice_report& notice, const std::optional<std::string>& tz,
                     const convert_request& request);

// The names that contain `pattern` in any ASCII case, those that contain it as written first, each
// group in name order. Throws answer_error when none does.
void zones_command(answer_writer& out, const std::string& pattern);

// From the start of one year to the end of another.
struct year_range {
    int since;
    int until;
};
void transitions_command(answer_writer& out, const std::string& zone, year_range years);
// The zones that answer differently in the trees at two directories over the years: added, removed, or
// changed from a first instant on. Returns whether there is any. A zone of either tree that cannot be
// loaded is reported and left out; a directory that cannot be read fails before anything is written.
bool diff_command(answer_writer& out, const problem_report& report, const std::string& old_directory,
                  const std::string& new_directory, year_range years);
// A zone that cannot be loaded is reported and left out; an unknown name fails before anything is written.
void dump_command(answer_writer& out, const problem_report& report, const std::vector<std::string>& zones);
void leaps_command(answer_writer& out);
void version_command(answer_writer& out);

}  // namespace calx_tool
