// calx-tz: asks the system's time zone database about zones, instants and wall-clock times.
// Exit status: 0 answered, 1 no answer (unknown zone, unreadable data, a gap or overlap without a
// choice), 2 usage error. An answer goes to standard output whole, or not at all; an error is one line
// on standard error.
#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <map>
#include <sstream>

#include "commands.h"
#include "input.h"

namespace {

int this_year() {
    const auto today = std::chrono::floor<calx::days>(std::chrono::system_clock::now());
    return int(calx::year_month_day{calx::sys_days{today}}.year());
}

int fail(const std::string& message, int status) {
    std::cerr << "calx-tz: " << message << '\n';
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Ask the system's time zone database about zones, instants and wall-clock times.", "calx-tz"};
    app.require_subcommand(0, 1);

    bool json = false;
    std::string zone;
    std::string time;
    std::string from;
    std::string to;
    std::string substring;
    std::vector<std::string> items;
    std::optional<calx::choose> choice;
    int from_year = -32767;
    int to_year = this_year();
    const auto json_flag = [&](CLI::App* command) {
        command->add_flag("--json", json, "Print one JSON document instead of text");
    };

    json_flag(&app);
    CLI::App* now = app.add_subcommand("now", "The zone, the current instant, the local time and its period");
    now->add_option("ZONE", zone, "A zone name (default: this machine's zone)");
    json_flag(now);

    CLI::App* info = app.add_subcommand("info", "The period that holds at each UTC instant");
    info->add_option("ZONE", zone, "A zone name, such as Europe/Berlin")->required();
    info->add_option("INSTANT", items, "2024-03-31T01:00:00Z, 2024-03-31T03:00:00+02:00 or @1711846800")->required();
    json_flag(info);

    CLI::App* local = app.add_subcommand("local", "Whether each wall-clock time is unique, nonexistent or ambiguous");
    local->add_option("ZONE", zone, "A zone name, such as Europe/Berlin")->required();
    local->add_option("DATETIME", items, "A wall-clock time, such as 2024-03-31T02:30:00")->required();
    json_flag(local);

    CLI::App* convert = app.add_subcommand("convert", "A time in one zone as the time in another");
    convert->add_option("DATETIME", time, "A wall-clock time, or an instant with Z or an offset")->required();
    convert->add_option("--from", from, "The zone of DATETIME (default UTC when it carries Z or an offset)");
    convert->add_option("--to", to, "The zone to convert to")->required();
    const std::map<std::string, calx::choose> choices{{"earliest", calx::choose::earliest},
                                                      {"latest", calx::choose::latest}};
    convert->add_option("--choose", choice, "In a gap or an overlap: earliest or latest")
        ->transform(CLI::CheckedTransformer(choices));
    json_flag(convert);

    CLI::App* zones = app.add_subcommand("zones", "The zone names, or those that contain SUBSTRING");
    zones->add_option("SUBSTRING", substring, "Part of a name, case-sensitive");
    json_flag(zones);

    CLI::App* transitions = app.add_subcommand("transitions", "The changes of offset or abbreviation of a zone");
    transitions->add_option("ZONE", zone, "A zone name, such as Europe/Berlin")->required();
    transitions->add_option("--from", from_year, "First year (default: the zone's beginning)")
        ->check(CLI::Range(-32767, 32767));
    transitions->add_option("--to", to_year, "Last year (default: this year)")->check(CLI::Range(-32767, 32767));
    json_flag(transitions);

    CLI::App* dump = app.add_subcommand("dump", "The diagnostic text of the whole database or of some zones");
    dump->add_option("ZONE", items, "Zone names (default: every zone and the leap seconds)");
    json_flag(dump);

    CLI::App* leaps = app.add_subcommand("leaps", "The leap seconds");
    json_flag(leaps);
    CLI::App* version = app.add_subcommand("version", "The version of the zone data and of the library");
    json_flag(version);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        return fail(std::string(e.what()) + " (calx-tz --help tells the usage)", 2);
    }

    std::ostringstream answer;
    const calx_tool::output out{answer, json};
    try {
        if (*info) {
            calx_tool::info_command(out, zone, items);
        } else if (*local) {
            calx_tool::local_command(out, zone, items);
        } else if (*convert) {
            calx_tool::convert_command(out, time, from, to, choice);
        } else if (*zones) {
            calx_tool::zones_command(out, substring);
        } else if (*transitions) {
            calx_tool::transitions_command(out, zone, from_year, to_year);
        } else if (*dump) {
            calx_tool::dump_command(out, items);
        } else if (*leaps) {
            calx_tool::leaps_command(out);
        } else if (*version) {
            calx_tool::version_command(out);
        } else {
            calx_tool::now_command(out, zone);
        }
    } catch (const calx_tool::usage_error& e) {
        return fail(e.what(), 2);
    } catch (const std::exception& e) {
        return fail(calx_tool::one_line(e.what()), 1);
    }
    std::cout << answer.str() << std::flush;
    return std::cout ? 0 : fail("cannot write to standard output", 1);
}
