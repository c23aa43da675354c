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

// The zone (the machine's when `zone` is empty), the instant, the local time and its period.
void now_command(answer_writer& out, const std::string& zone);
void info_command(answer_writer& out, const std::string& zone, const std::vector<std::string>& instants);
void local_command(answer_writer& out, const std::string& zone, const std::vector<std::string>& times);
// `from` may be empty when `time` carries Z or an offset. Answers only with times that the tool reads
// back: the instant and both wall-clock times within the years -32767 to 32767.
void convert_command(answer_writer& out, const std::string& time, const std::string& from, const std::string& to,
                     std::optional<calx::choose> choice);
void zones_command(answer_writer& out, const std::string& substring);
void transitions_command(answer_writer& out, const std::string& zone, int from_year, int to_year);
// A zone that cannot be loaded is reported and left out; an unknown name fails before anything is written.
void dump_command(answer_writer& out, const problem_report& report, const std::vector<std::string>& zones);
void leaps_command(answer_writer& out);
void version_command(answer_writer& out);

}  // namespace calx_tool
