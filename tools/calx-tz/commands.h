// The subcommands of calx-tz. Each computes its answer and hands it to `out` piece by piece, and throws
// usage_error or answer_error (input.h), or what the library throws, when it cannot answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "answers.h"
#include "calx/tz.h"

namespace calx_tool {

// The zone (the machine's when `zone` is empty), the instant, the local time and its period.
void now_command(answer_writer& out, const std::string& zone);
void info_command(answer_writer& out, const std::string& zone, const std::vector<std::string>& instants);
void local_command(answer_writer& out, const std::string& zone, const std::vector<std::string>& times);
// `from` may be empty when `time` carries Z or an offset.
void convert_command(answer_writer& out, const std::string& time, const std::string& from, const std::string& to,
                     std::optional<calx::choose> choice);
void zones_command(answer_writer& out, const std::string& substring);
void transitions_command(answer_writer& out, const std::string& zone, int from_year, int to_year);
void dump_command(answer_writer& out, const std::vector<std::string>& zones);
void leaps_command(answer_writer& out);
void version_command(answer_writer& out);

}  // namespace calx_tool
