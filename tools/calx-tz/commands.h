// The subcommands of calx-tz. Each writes its whole answer to `out`, as text or as one JSON document,
// and throws usage_error or answer_error (input.h), or what the library throws, when it cannot answer.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "calx/tz.h"

namespace calx_tool {

struct output {
    std::ostream& out;
    bool json;
};

// The zone (the machine's when `zone` is empty), the instant, the local time and its period.
void now_command(const output& o, const std::string& zone);
void info_command(const output& o, const std::string& zone, const std::vector<std::string>& instants);
void local_command(const output& o, const std::string& zone, const std::vector<std::string>& times);
// `from` may be empty when `time` carries Z or an offset.
void convert_command(const output& o, const std::string& time, const std::string& from, const std::string& to,
                     std::optional<calx::choose> choice);
void zones_command(const output& o, const std::string& substring);
void transitions_command(const output& o, const std::string& zone, int from_year, int to_year);
void dump_command(const output& o, const std::vector<std::string>& zones);
void leaps_command(const output& o);
void version_command(const output& o);

}  // namespace calx_tool
