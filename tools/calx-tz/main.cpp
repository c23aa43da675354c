// calx-tz: asks the system's time zone database about zones, instants and wall-clock times.
// Exit status: 0 answered; 1 no answer, or not all of it (an unknown zone, unreadable data, a gap or
// overlap without a choice, no memory left, standard output that cannot be written); 2 usage error.
// An answer goes to standard output while it is made. An error is one line on standard error: one found
// before the first byte of the answer leaves standard output empty (with --json it holds {"error": ...}
// instead); one found later leaves what was written and says that the answer is incomplete. `dump`
// reports each zone it cannot load and answers with the others. `now` and `convert` say on standard
// error when UTC stands in for a zone that TZ or the machine does not name. `diff` exits as diff(1) does:
// 0 when the trees answer alike, 1 when they differ, 2 for every failure.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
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
    std::optional<std::string> line_format;  // --format
    std::optional<std::string> tz;           // TZ, when it is set
    std::string zone;
    calx_tool::convert_request conversion;
    std::string choice;
    std::string pattern;
    std::vector<std::string> items;
    calx_tool::year_range years{-32767, 0};
    std::string old_directory;
    std::string new_directory;
    calx_tool::year_range diff_years{-32767, 32767};
    action run;
    calx_tool::problem_report report;  // of the parts of an answer left out
    calx_tool::notice_report notice;   // of what an answer rests on
    bool incomplete = false;           // whether a part was left out
    int answered_status = 0;           // of a whole answer: diff's is 1 when the trees differ
    int failure_status = 1;            // of a run without a whole answer: diff's is 2, as diff(1)'s
};

int this_year() {
    const auto today = std::chrono::floor<calx::days>(std::chrono::system_clock::now());
    return int(calx::year_month_day{calx::sys_days{today}}.year());
}

// A subcommand with its --json flag and an example for its --help, whose action becomes the one to run
// when it is named.
CLI::App* command(CLI::App& app, command_line& cl, const char* name, const char* description, const char* example,
                  action run) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->add_flag("--json", cl.json, "Print one JSON document instead of text");
    sub->footer(std::string("Example:\n  ") + example);
    sub->callback([&cl, run = std::move(run)] { cl.run = run; });
    return sub;
}

// transitions took its years as --from and --to, which in convert name zones: the old names get a usage
// error that says so. They are hidden, and added before the visible options: CLI11's help puts a blank
// line after every group but the last, hidden ones included.
void refuse_old_year_names(CLI::App* sub) {
    for (const char* old_name : {"--from", "--to"}) {
        sub->add_option_function<std::string>(old_name,
                                              [](const std::string&) {
                                                  throw calx_tool::usage_error(
                                                      "transitions takes --since YEAR and --until YEAR; --from and "
                                                      "--to name zones in convert");
                                              })
            ->group("");
    }
}

// --since and --until, the years of an answer that runs through time.
void add_year_range(CLI::App* sub, calx_tool::year_range& years, const char* since_help, const char* until_help) {
    sub->add_option("--since", years.since, since_help)->check(CLI::Range(-32767, 32767))->group("Years");
    sub->add_option("--until", years.until, until_help)->check(CLI::Range(-32767, 32767))->group("Years");
}

// --format, for the subcommands whose answers are instants in zones; `what` says which instant.
void add_line_format(CLI::App* sub, command_line& cl, const std::string& what) {
    sub->add_option_function<std::string>(
           "--format", [&cl](const std::string& format) { cl.line_format = format; },
           "Write, one line each, " + what + " as FMT says (strftime's conversions and %Ez, %E*z, %E#S, %E*S, %E4Y)")
        ->type_name("FMT");
}

void define_zone_commands(CLI::App& app, command_line& cl) {
    using namespace calx_tool;
    CLI::App* now = command(app, cl, "now", "The current instant, and the local time and its period in each zone",
                            "calx-tz now Europe/Berlin America/New_York",
                            [&cl](answer_writer& out) { now_command(out, cl.notice, cl.tz, cl.items); });
    now->add_option("ZONE", cl.items, "Zone names (default: TZ's zone, else this machine's)");
    add_line_format(now, cl, "the current instant in each zone");

    CLI::App* info = command(app, cl, "info", "The local time and the period that hold at each UTC instant",
                             "calx-tz info Europe/Berlin 2024-03-31T01:00:00Z @1711846799",
                             [&cl](answer_writer& out) { info_command(out, cl.zone, cl.items); });
    info->add_option("ZONE", cl.zone, "A zone name, such as Europe/Berlin")->required();
    info->add_option("INSTANT", cl.items, "2024-03-31T01:00:00Z, 2024-03-31T03:00:00.25+0200, @1711846800 or now")
        ->required();
    add_line_format(info, cl, "each instant in the zone");

    CLI::App* local = command(app, cl, "local", "Whether each wall-clock time is unique, nonexistent or ambiguous",
                              "calx-tz local Europe/Berlin 2024-03-31T02:30:00 2024-10-27T02:30:00",
                              [&cl](answer_writer& out) { local_command(out, cl.zone, cl.items); });
    local->add_option("ZONE", cl.zone, "A zone name, such as Europe/Berlin")->required();
    local->add_option("DATETIME", cl.items, "A wall-clock time, such as 2024-03-31T02:30:00")->required();

    CLI::App* convert =
        command(app, cl, "convert", "A time in one zone as the time in others",
                "calx-tz convert 2024-07-01T12:00 --from Europe/Berlin --to America/New_York --to Asia/Tokyo",
                [&cl](answer_writer& out) {
                    if (!cl.choice.empty()) {
                        cl.conversion.choice = cl.choice == "earliest" ? calx::choose::earliest : calx::choose::latest;
                    }
                    convert_command(out, cl.notice, cl.tz, cl.conversion);
                });
    convert
        ->add_option("TIME", cl.conversion.time,
                     "2024-07-01T12:00[:00[.25]], or 09:00[:00] for today; with Z or an offset (+02, +0200, +02:00), "
                     "or as @1711846800 or now, it names an instant")
        ->required();
    convert->add_option("--from", cl.conversion.from, "The zone of TIME (default: the offset TIME carries)");
    convert
        ->add_option("--to", cl.conversion.to,
                     "A zone to convert to; repeat for more (default: TZ's zone, else this machine's)")
        ->take_all()
        ->allow_extra_args(false);
    convert->add_option("--choose", cl.choice, "In a gap or an overlap: earliest or latest")
        ->check(CLI::IsMember({"earliest", "latest"}));
    add_line_format(convert, cl, "the time in each --to zone");

    CLI::App* transitions = command(app, cl, "transitions",
                                    "The changes of offset or abbreviation of a zone, with the local time on each side",
                                    "calx-tz transitions America/New_York --since 2024 --until 2025",
                                    [&cl](answer_writer& out) { transitions_command(out, cl.zone, cl.years); });
    transitions->add_option("ZONE", cl.zone, "A zone name, such as Europe/Berlin")->required();
    refuse_old_year_names(transitions);
    add_year_range(transitions, cl.years, "First year (default: the zone's beginning)",
                   "Last year (default: this year)");
    add_line_format(transitions, cl, "the instant of each change in the zone after it");
}

void define_database_commands(CLI::App& app, command_line& cl) {
    using namespace calx_tool;
    command(app, cl, "zones", "The zone names, or those that contain PATTERN in any case", "calx-tz zones york",
            [&cl](answer_writer& out) { zones_command(out, cl.pattern); })
        ->add_option("PATTERN", cl.pattern, "Part of a name, in any case; names with it as written come first");
    command(app, cl, "dump", "The diagnostic text of the whole database or of some zones", "calx-tz dump Asia/Kolkata",
            [&cl](answer_writer& out) { dump_command(out, cl.report, cl.items); })
        ->add_option("ZONE", cl.items, "Zone names (default: every zone and the leap seconds)");
    command(app, cl, "leaps", "The leap seconds", "calx-tz leaps --json",
            [](answer_writer& out) { leaps_command(out); });
    command(app, cl, "version", "The version of the zone data and of the library", "calx-tz version",
            [](answer_writer& out) { version_command(out); });

    CLI::App* diff = command(
        app, cl, "diff", "The zones that answer differently in two zoneinfo trees; exit status 1 when any does",
        "calx-tz diff /usr/share/zoneinfo new/usr/share/zoneinfo --since 2025 --until 2035", [&cl](answer_writer& out) {
            cl.failure_status = 2;
            const bool differ = diff_command(out, cl.report, cl.old_directory, cl.new_directory, cl.diff_years);
            cl.answered_status = differ ? 1 : 0;
        });
    diff->add_option("OLD_DIR", cl.old_directory, "The zoneinfo tree in use, such as /usr/share/zoneinfo")->required();
    diff->add_option("NEW_DIR", cl.new_directory, "The zoneinfo tree to compare with it")->required();
    add_year_range(diff, cl.diff_years, "First year (default: -32767)", "Last year (default: 32767)");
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
    cl.years.until = this_year();
    if (const char* tz = std::getenv("TZ")) cl.tz = tz;
    cl.run = [&cl](calx_tool::answer_writer& writer) {  // calx-tz
        calx_tool::now_command(writer, cl.notice, cl.tz, {});
    };
    cl.report = [&out, &cl](const std::string& message) {
        out.stream().flush();  // keeps the answer and the error lines in the order they happened
        print_error({message});
        cl.incomplete = true;
    };
    cl.notice = [&out](const std::string& message) {
        out.stream().flush();
        print_error({message});
    };

    CLI::App app{"Ask the system's time zone database about zones, instants and wall-clock times.", "calx-tz"};
    app.require_subcommand(0, 1);
    app.footer(
        "Without a subcommand: now. Exit status: 0 answered, 1 no answer, 2 usage error; diff: 0 alike, 1 different, "
        "2 trouble.");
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
    if (cl.json && cl.line_format) {
        throw calx_tool::usage_error("--format writes lines of text and --json a JSON document: give one of them");
    }
    const auto writer =
        cl.json ? calx_tool::make_json_writer(out.stream()) : calx_tool::make_text_writer(out.stream(), cl.line_format);
    cl.run(*writer);
    out.finish();
    return cl.incomplete ? cl.failure_status : cl.answered_status;
}

// Whether the command line asks for JSON, read from the words themselves: a command line that CLI11
// cannot parse may not have set the flag.
bool asks_for_json(int argc, char** argv) {
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        if (std::string_view(argv[i]) == "--json") return true;
    }
    return false;
}

// The error as a JSON document on standard output, for a run that has written nothing there: a script
// that reads the output finds a document either way. When even that cannot be written, the line on
// standard error has said it all.
void write_error_document(calx_tool::standard_output& out, std::initializer_list<std::string_view> parts) noexcept {
    try {
        std::string message;
        for (const std::string_view part : parts) message += calx_tool::one_line(std::string(part));
        calx_tool::write_json_error(out.stream(), message);
        out.finish();
    } catch (...) {
    }
}

// Says on standard error why the run failed, and returns the exit status. With JSON, a failure found
// before the answer began is also a document on standard output; one found later leaves the document
// cut short, which no parser takes for a whole one, and adds nothing to it.
int report_failure(const std::exception_ptr& failure, calx_tool::standard_output& out, bool json,
                   int failure_status) noexcept {
    if (out.write_error() != 0) {
        print_error({"cannot write to standard output: ", std::strerror(out.write_error())});
        return failure_status;
    }
    int status = failure_status;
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
        if (json) write_error_document(out, {message, usage_hint});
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
        return report_failure(std::current_exception(), out, cl.json || asks_for_json(argc, argv), cl.failure_status);
    }
}
