// calx-tz: asks the system's time zone database about zones, instants and wall-clock times.
// Exit status: 0 answered, 1 no answer (unknown zone, unreadable data, a gap or overlap without a
// choice), 2 usage error. An answer goes to standard output whole, or not at all; an error is one line
// on standard error.
#include <CLI/CLI.hpp>
#include <chrono>
#include <functional>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "input.h"

namespace {

using action = std::function<void(calx_tool::answer_writer&)>;

// What the command line said: the values of every subcommand's arguments, and what to do with them.
struct command_line {
    bool json = false;
    std::string zone;
    std::string time;
    std::string from;
    std::string to;
    std::string substring;
    std::string choice;
    std::vector<std::string> items;
    int from_year = -32767;
    int to_year = 0;
    action run;
};

int this_year() {
    const auto today = std::chrono::floor<calx::days>(std::chrono::system_clock::now());
    return int(calx::year_month_day{calx::sys_days{today}}.year());
}

// A subcommand with its --json flag, whose action becomes the one to run when it is named.
CLI::App* command(CLI::App& app, command_line& cl, const char* name, const char* description, action run) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->add_flag("--json", cl.json, "Print one JSON document instead of text");
    sub->callback([&cl, run = std::move(run)] { cl.run = run; });
    return sub;
}

void define_zone_commands(CLI::App& app, command_line& cl) {
    using namespace calx_tool;
    CLI::App* now = command(app, cl, "now", "The zone, the current instant, the local time and its period",
                            [&cl](answer_writer& out) { now_command(out, cl.zone); });
    now->add_option("ZONE", cl.zone, "A zone name (default: this machine's zone)");

    CLI::App* info = command(app, cl, "info", "The period that holds at each UTC instant",
                             [&cl](answer_writer& out) { info_command(out, cl.zone, cl.items); });
    info->add_option("ZONE", cl.zone, "A zone name, such as Europe/Berlin")->required();
    info->add_option("INSTANT", cl.items, "2024-03-31T01:00:00Z, 2024-03-31T03:00:00+02:00 or @1711846800")->required();

    CLI::App* local = command(app, cl, "local", "Whether each wall-clock time is unique, nonexistent or ambiguous",
                              [&cl](answer_writer& out) { local_command(out, cl.zone, cl.items); });
    local->add_option("ZONE", cl.zone, "A zone name, such as Europe/Berlin")->required();
    local->add_option("DATETIME", cl.items, "A wall-clock time, such as 2024-03-31T02:30:00")->required();

    CLI::App* convert =
        command(app, cl, "convert", "A time in one zone as the time in another", [&cl](answer_writer& out) {
            std::optional<calx::choose> choice;
            if (!cl.choice.empty()) choice = cl.choice == "earliest" ? calx::choose::earliest : calx::choose::latest;
            convert_command(out, cl.time, cl.from, cl.to, choice);
        });
    convert->add_option("DATETIME", cl.time, "A wall-clock time, or an instant with Z or an offset")->required();
    convert->add_option("--from", cl.from, "The zone of DATETIME (default UTC when it carries Z or an offset)");
    convert->add_option("--to", cl.to, "The zone to convert to")->required();
    convert->add_option("--choose", cl.choice, "In a gap or an overlap: earliest or latest")
        ->check(CLI::IsMember({"earliest", "latest"}));

    CLI::App* transitions =
        command(app, cl, "transitions", "The changes of offset or abbreviation of a zone, one per line",
                [&cl](answer_writer& out) { transitions_command(out, cl.zone, cl.from_year, cl.to_year); });
    transitions->add_option("ZONE", cl.zone, "A zone name, such as Europe/Berlin")->required();
    transitions->add_option("--from", cl.from_year, "First year (default: the zone's beginning)")
        ->check(CLI::Range(-32767, 32767));
    transitions->add_option("--to", cl.to_year, "Last year (default: this year)")->check(CLI::Range(-32767, 32767));
}

void define_database_commands(CLI::App& app, command_line& cl) {
    using namespace calx_tool;
    command(app, cl, "zones", "The zone names, or those that contain SUBSTRING", [&cl](answer_writer& out) {
        zones_command(out, cl.substring);
    })->add_option("SUBSTRING", cl.substring, "Part of a name, case-sensitive");
    command(app, cl, "dump", "The diagnostic text of the whole database or of some zones", [&cl](answer_writer& out) {
        dump_command(out, cl.items);
    })->add_option("ZONE", cl.items, "Zone names (default: every zone and the leap seconds)");
    command(app, cl, "leaps", "The leap seconds", [](answer_writer& out) { leaps_command(out); });
    command(app, cl, "version", "The version of the zone data and of the library",
            [](answer_writer& out) { version_command(out); });
}

int fail(const std::string& message, int status) {
    std::cerr << "calx-tz: " << message << '\n';
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    command_line cl;
    cl.to_year = this_year();
    cl.run = [&cl](calx_tool::answer_writer& out) { calx_tool::now_command(out, cl.zone); };  // plain calx-tz

    CLI::App app{"Ask the system's time zone database about zones, instants and wall-clock times.", "calx-tz"};
    app.require_subcommand(0, 1);
    app.footer("Without a subcommand: now. Exit status: 0 answered, 1 no answer, 2 usage error.");
    app.add_flag("--json", cl.json, "Print one JSON document instead of text");
    define_zone_commands(app, cl);
    define_database_commands(app, cl);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        return fail(std::string(e.what()) + " (calx-tz --help tells the usage)", 2);
    }

    std::ostringstream answer;
    try {
        const auto writer = cl.json ? calx_tool::make_json_writer(answer) : calx_tool::make_text_writer(answer);
        cl.run(*writer);
    } catch (const calx_tool::usage_error& e) {
        return fail(e.what(), 2);
    } catch (const std::exception& e) {
        return fail(calx_tool::one_line(e.what()), 1);
    }
    std::cout << answer.str() << std::flush;
    return std::cout ? 0 : fail("cannot write to standard output", 1);
}
