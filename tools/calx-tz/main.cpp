// calx-tz: asks the system's time zone database about zones, instants and wall-clock times.
// Exit status: 0 answered; 1 no answer, or not all of it (an unknown zone, unreadable data, a gap or
// overlap without a choice, no memory left, standard output that cannot be written); 2 usage error.
// An answer goes to standard output while it is made. An error is one line on standard error: one found
// before the first byte of the answer leaves standard output empty; one found later leaves what was
// written and says that the answer is incomplete. `dump` reports each zone it cannot load and answers
// with the others.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "commands.h"
#include "input.h"
#include "output.h"
#include "printable.h"

namespace {

using action = std::function<void(calx_tool::answer_writer&)>;

// What the command line said: the values of every subcommand's arguments, and what to do with them;
// then whether the answer left a part out.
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
    calx_tool::problem_report report;  // of the parts of an answer left out
    bool incomplete = false;           // whether a part was left out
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
        dump_command(out, cl.report, cl.items);
    })->add_option("ZONE", cl.items, "Zone names (default: every zone and the leap seconds)");
    command(app, cl, "leaps", "The leap seconds", [](answer_writer& out) { leaps_command(out); });
    command(app, cl, "version", "The version of the zone data and of the library",
            [](answer_writer& out) { version_command(out); });
}

// "calx-tz: " and the parts, on one line of standard error, shown printable.
void print_error(std::initializer_list<std::string_view> parts) noexcept {
    try {
        std::string line = "calx-tz: ";
        for (const std::string_view part : parts) line += calx_tool::printable(calx_tool::one_line(std::string(part)));
        calx_tool::write_all(STDERR_FILENO, line + '\n');
    } catch (...) {
        calx_tool::write_all(STDERR_FILENO, "calx-tz: out of memory while reporting an error\n");
    }
}

// Parses the command line and runs the command; returns the exit status, or throws.
int run(int argc, char** argv, command_line& cl, calx_tool::standard_output& out) {
    cl.to_year = this_year();
    cl.run = [&cl](calx_tool::answer_writer& writer) { calx_tool::now_command(writer, cl.zone); };  // plain calx-tz
    cl.report = [&out, &cl](const std::string& message) {
        out.stream().flush();  // keeps the answer and the error lines in the order they happened
        print_error({message});
        cl.incomplete = true;
    };

    CLI::App app{"Ask the system's time zone database about zones, instants and wall-clock times.", "calx-tz"};
    app.require_subcommand(0, 1);
    app.footer("Without a subcommand: now. Exit status: 0 answered, 1 no answer, 2 usage error.");
    app.add_flag("--json", cl.json, "Print one JSON document instead of text");
    define_zone_commands(app, cl);
    define_database_commands(app, cl);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != static_cast<int>(CLI::ExitCodes::Success)) throw;
        app.exit(e, out.stream(), out.stream());  // --help
        out.finish();
        return 0;
    }
    const auto writer = cl.json ? calx_tool::make_json_writer(out.stream()) : calx_tool::make_text_writer(out.stream());
    cl.run(*writer);
    out.finish();
    return cl.incomplete ? 1 : 0;
}

// Says on standard error why the run failed, and returns the exit status.
int report_failure(const std::exception_ptr& failure, calx_tool::standard_output& out, bool json) noexcept {
    if (out.write_error() != 0) {
        print_error({"cannot write to standard output: ", std::strerror(out.write_error())});
        return 1;
    }
    int status = 1;
    std::string_view message;
    std::string_view usage_hint;
    try {
        std::rethrow_exception(failure);
    } catch (const CLI::ParseError& e) {
        status = 2;
        message = e.what();
        usage_hint = " (calx-tz --help tells the usage)";
    } catch (const calx_tool::usage_error& e) {
        status = 2;
        message = e.what();
    } catch (const std::bad_alloc&) {
        message = "out of memory";
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unexpected failure";
    }
    if (!out.started()) {
        print_error({message, usage_hint});
        return status;
    }
    out.flush_what_was_written();
    print_error({message, json ? "; the JSON document on standard output is incomplete"
                               : "; the answer on standard output is incomplete"});
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    calx_tool::standard_output out;
    command_line cl;
    try {
        return run(argc, argv, cl, out);
    } catch (...) {
        return report_failure(std::current_exception(), out, cl.json);
    }
}
