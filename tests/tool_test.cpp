// The calx-tz tool end to end: the built binary on this machine's zones, its exit statuses, its text and
// its JSON read back, and how it fails: short of memory, on a full disk, on a zone it cannot load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/sandbox.h"
#include "support/text.h"
#include "support/tzif_writer.h"
#include "support/zone_tree.h"

extern char** environ;

namespace {

struct run_result {
    int status;  // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// A temporary file removed with the object.
struct temp_file {
    std::string path = "/tmp/calx-tool-test-XXXXXX";
    int fd;
    temp_file() : fd(::mkstemp(path.data())) {}
    ~temp_file() {
        ::close(fd);
        ::unlink(path.c_str());
    }
};

// Where the tool's standard output goes, the limits of its process, its TZ and its working directory.
struct run_options {
    const char* out_path = nullptr;        // a temporary file unless this names another, such as /dev/full
    rlim_t address_space = RLIM_INFINITY;  // RLIMIT_AS, in bytes
    rlim_t cpu_seconds = RLIM_INFINITY;    // RLIMIT_CPU
    const char* tz = nullptr;              // TZ's value; when null the tool runs without TZ
    const char* directory = nullptr;       // the working directory, when not this process's
};

// This process's environment without TZ, and with TZ=<tz> when tz is given.
std::vector<std::string> tool_environment(const char* tz) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).rfind("TZ=", 0) != 0) env.emplace_back(*e);
    }
    if (tz != nullptr) env.push_back(std::string("TZ=") + tz);
    return env;
}

run_result run_tool(const std::vector<std::string>& args, const run_options& options = {}) {
    std::vector<char*> argv{const_cast<char*>(CALX_TZ_TOOL)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = tool_environment(options.tz);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    temp_file out;
    temp_file err;
    const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out_fd = options.out_path ? ::open(options.out_path, O_WRONLY | O_CLOEXEC) : out.fd;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Between fork and exec only calls that are safe in a copy of a process.
        const auto limit = [](int resource, rlim_t value) {
            const rlimit r{value, value};
            return value == RLIM_INFINITY || ::setrlimit(resource, &r) == 0;
        };
        if (::dup2(in_fd, 0) == 0 && ::dup2(out_fd, 1) == 1 && ::dup2(err.fd, 2) == 2 &&
            limit(RLIMIT_AS, options.address_space) && limit(RLIMIT_CPU, options.cpu_seconds) &&
            (options.directory == nullptr || ::chdir(options.directory) == 0)) {
            ::execve(CALX_TZ_TOOL, argv.data(), envp.data());
        }
        ::_exit(127);
    }
    ::close(in_fd);
    if (options.out_path) ::close(out_fd);
    if (pid < 0) return {-1, "", "cannot start " + std::string(CALX_TZ_TOOL)};
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, calx::test::read_file(out.path),
            calx::test::read_file(err.path)};
}

// "calx-tz: " and a message, on exactly one line.
bool one_error_line(const std::string& err) {
    return err.rfind("calx-tz: ", 0) == 0 && err.find('\n') == err.size() - 1;
}

using json = nlohmann::json;

// Reads one JSON document as strictly as a script's parser: nothing may follow it, strings must be valid
// UTF-8, and no object may name a key twice.
json parse(const std::string& text) {
    std::vector<std::set<std::string>> keys;  // those of each open object
    return json::parse(text, [&keys](int, json::parse_event_t event, json& value) {
        if (event == json::parse_event_t::object_start) keys.emplace_back();
        if (event == json::parse_event_t::object_end) keys.pop_back();
        if (event == json::parse_event_t::key && !keys.back().insert(value.get<std::string>()).second) {
            throw std::runtime_error("JSON: duplicate key " + value.dump());
        }
        return true;
    });
}

// ---- The tests ----

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(CALX_TZ_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
    }
};

// Runs the tool and expects success: an answer on standard output and nothing on standard error.
run_result answered(const std::vector<std::string>& args, const run_options& options = {}) {
    run_result r = run_tool(args, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
}

// What people and scripts read, byte for byte; the README shows some of it.
TEST_F(Tool, AnswersByteForByte) {
    struct case_ {
        std::vector<std::string> args;
        std::string out;
    };
    const case_ cases[] = {
        {{"info", "Europe/Berlin", "2024-03-31T01:00:00Z", "@1711846799"},
         "2024-03-31 01:00:00Z is 2024-03-31 03:00:00 in Europe/Berlin: from 2024-03-31 01:00:00Z until "
         "2024-10-27 01:00:00Z: +02:00:00 daylight CEST\n"
         "2024-03-31 00:59:59Z is 2024-03-31 01:59:59 in Europe/Berlin: from 2023-10-29 01:00:00Z until "
         "2024-03-31 01:00:00Z: +01:00:00 standard CET\n"},
        {{"info", "--json", "Europe/Berlin", "@1711846800"},
         R"({"zone":"Europe/Berlin","answers":[{"instant":"2024-03-31T01:00:00Z","instant_seconds":1711846800,)"
         R"("local":"2024-03-31T03:00:00","period":{"begin":"2024-03-31T01:00:00Z","begin_seconds":1711846800,"end":"2024-10-27T01:00:00Z",)"
         R"("end_seconds":1729990800,"offset":"+02:00:00","offset_seconds":7200,"daylight":true,"abbrev":"CEST"}}]})"
         "\n"},
        {{"local", "Europe/Berlin", "2024-03-31T02:30:00", "2024-10-27T02:30:00", "2024-07-01T12:00:00"},
         "2024-03-31 02:30:00 in Europe/Berlin is nonexistent: the clocks jump forward at 2024-03-31 01:00:00Z\n"
         "  before:  from 2023-10-29 01:00:00Z until 2024-03-31 01:00:00Z: +01:00:00 standard CET\n"
         "  after:   from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: +02:00:00 daylight CEST\n"
         "2024-10-27 02:30:00 in Europe/Berlin is ambiguous: 2024-10-27 00:30:00Z or 2024-10-27 01:30:00Z\n"
         "  earlier: from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: +02:00:00 daylight CEST\n"
         "  later:   from 2024-10-27 01:00:00Z until 2025-03-30 01:00:00Z: +01:00:00 standard CET\n"
         "2024-07-01 12:00:00 in Europe/Berlin is unique: 2024-07-01 10:00:00Z\n"
         "  period:  from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: +02:00:00 daylight CEST\n"},
        // A gap names no instant and two periods, an overlap two of each, a plain time one of each.
        {{"local", "--json", "America/New_York", "2024-03-10T02:30:00", "2024-11-03T01:30:00", "2024-07-01T12:00:00"},
         R"({"zone":"America/New_York","answers":[)"
         R"({"local":"2024-03-10T02:30:00","result":"nonexistent","utc":[],"periods":[)"
         R"({"begin":"2023-11-05T06:00:00Z","begin_seconds":1699164000,"end":"2024-03-10T07:00:00Z",)"
         R"("end_seconds":1710054000,"offset":"-05:00:00","offset_seconds":-18000,"daylight":false,"abbrev":"EST"},)"
         R"({"begin":"2024-03-10T07:00:00Z","begin_seconds":1710054000,"end":"2024-11-03T06:00:00Z",)"
         R"("end_seconds":1730613600,"offset":"-04:00:00","offset_seconds":-14400,"daylight":true,"abbrev":"EDT"}]},)"
         R"({"local":"2024-11-03T01:30:00","result":"ambiguous","utc":["2024-11-03T05:30:00Z","2024-11-03T06:30:00Z"],)"
         R"("periods":[{"begin":"2024-03-10T07:00:00Z","begin_seconds":1710054000,"end":"2024-11-03T06:00:00Z",)"
         R"("end_seconds":1730613600,"offset":"-04:00:00","offset_seconds":-14400,"daylight":true,"abbrev":"EDT"},)"
         R"({"begin":"2024-11-03T06:00:00Z","begin_seconds":1730613600,"end":"2025-03-09T07:00:00Z",)"
         R"("end_seconds":1741503600,"offset":"-05:00:00","offset_seconds":-18000,"daylight":false,"abbrev":"EST"}]},)"
         R"({"local":"2024-07-01T12:00:00","result":"unique","utc":["2024-07-01T16:00:00Z"],"periods":[)"
         R"({"begin":"2024-03-10T07:00:00Z","begin_seconds":1710054000,"end":"2024-11-03T06:00:00Z",)"
         R"("end_seconds":1730613600,"offset":"-04:00:00","offset_seconds":-14400,"daylight":true,"abbrev":"EDT"}]}]})"
         "\n"},
        {{"convert", "2024-07-01T12:00:00", "--from", "Europe/Berlin", "--to", "America/New_York"},
         "from: 2024-07-01 12:00:00 +02:00:00 daylight CEST Europe/Berlin\n"
         "utc:  2024-07-01 10:00:00Z\n"
         "to:   2024-07-01 06:00:00 -04:00:00 daylight EDT America/New_York\n"},
        {{"convert", "--json", "2024-07-01T12:00:00", "--from", "Europe/Berlin", "--to", "America/New_York"},
         R"({"from":{"zone":"Europe/Berlin","local":"2024-07-01T12:00:00","offset":"+02:00:00","offset_seconds":7200,)"
         R"("daylight":true,"abbrev":"CEST"},"utc":"2024-07-01T10:00:00Z","to":{"zone":"America/New_York",)"
         R"("local":"2024-07-01T06:00:00","offset":"-04:00:00","offset_seconds":-14400,"daylight":true,"abbrev":"EDT"}})"
         "\n"},
        {{"convert", "2024-10-27T02:30:00", "--from", "Europe/Berlin", "--to", "UTC", "--choose", "latest"},
         "from: 2024-10-27 02:30:00 +01:00:00 standard CET Europe/Berlin\n"
         "utc:  2024-10-27 01:30:00Z\n"
         "to:   2024-10-27 01:30:00 +00:00:00 standard UTC UTC\n"},
        // A time given with an offset and no zone is shown as given; each --to is a line, or one of an array.
        {{"convert", "2024-07-01T10:00:00Z", "--to", "Asia/Kolkata"},
         "from: 2024-07-01 10:00:00 Z\n"
         "utc:  2024-07-01 10:00:00Z\n"
         "to:   2024-07-01 15:30:00 +05:30:00 standard IST Asia/Kolkata\n"},
        {{"convert", "2024-07-01T12:00+02:00", "--to", "America/New_York", "--to", "Asia/Kolkata"},
         "from: 2024-07-01 12:00:00 +02:00\n"
         "utc:  2024-07-01 10:00:00Z\n"
         "to:   2024-07-01 06:00:00 -04:00:00 daylight EDT America/New_York\n"
         "to:   2024-07-01 15:30:00 +05:30:00 standard IST Asia/Kolkata\n"},
        {{"convert", "--json", "2024-07-01T12:00-02:30", "--to", "UTC", "--to", "Asia/Kolkata"},
         R"({"from":{"zone":null,"local":"2024-07-01T12:00:00","offset":"-02:30:00","offset_seconds":-9000,)"
         R"("daylight":null,"abbrev":null},"utc":"2024-07-01T14:30:00Z","to":[{"zone":"UTC",)"
         R"("local":"2024-07-01T14:30:00","offset":"+00:00:00","offset_seconds":0,"daylight":false,"abbrev":"UTC"},)"
         R"({"zone":"Asia/Kolkata","local":"2024-07-01T20:00:00","offset":"+05:30:00","offset_seconds":19800,)"
         R"("daylight":false,"abbrev":"IST"}]})"
         "\n"},
        // The instant of each change read on the clocks before it and after it.
        {{"transitions", "Europe/Berlin", "--since", "2024", "--until", "2025"},
         "2024-03-31 01:00:00Z  2024-03-31 02:00:00 +01:00:00 standard CET -> "
         "2024-03-31 03:00:00 +02:00:00 daylight CEST\n"
         "2024-10-27 01:00:00Z  2024-10-27 03:00:00 +02:00:00 daylight CEST -> "
         "2024-10-27 02:00:00 +01:00:00 standard CET\n"
         "2025-03-30 01:00:00Z  2025-03-30 02:00:00 +01:00:00 standard CET -> "
         "2025-03-30 03:00:00 +02:00:00 daylight CEST\n"
         "2025-10-26 01:00:00Z  2025-10-26 03:00:00 +02:00:00 daylight CEST -> "
         "2025-10-26 02:00:00 +01:00:00 standard CET\n"},
        // Far in the future the zone file's footer rule supplies the changes.
        {{"transitions", "--json", "America/New_York", "--since", "2100", "--until", "2100"},
         R"({"zone":"America/New_York","since_year":2100,"until_year":2100,"transitions":[)"
         R"({"at":"2100-03-14T07:00:00Z","at_seconds":4108690800,"before":{"local":"2100-03-14T02:00:00",)"
         R"("offset":"-05:00:00","offset_seconds":-18000,"daylight":false,"abbrev":"EST"},)"
         R"("after":{"local":"2100-03-14T03:00:00","offset":"-04:00:00","offset_seconds":-14400,"daylight":true,)"
         R"("abbrev":"EDT"}},{"at":"2100-11-07T06:00:00Z","at_seconds":4129250400,)"
         R"("before":{"local":"2100-11-07T02:00:00","offset":"-04:00:00","offset_seconds":-14400,"daylight":true,)"
         R"("abbrev":"EDT"},"after":{"local":"2100-11-07T01:00:00","offset":"-05:00:00","offset_seconds":-18000,)"
         R"("daylight":false,"abbrev":"EST"}}]})"
         "\n"},
        // A zone that never changes has none.
        {{"transitions", "Etc/UTC"}, ""},
        {{"transitions", "--json", "Etc/UTC", "--since", "2000", "--until", "2001"},
         R"({"zone":"Etc/UTC","since_year":2000,"until_year":2001,"transitions":[]})"
         "\n"},
        {{"zones", "Europe/Ber"}, "Europe/Berlin\n"},
        {{"zones", "--json", "Europe/Ber"},
         R"({"zones":["Europe/Berlin"]})"
         "\n"},
        // A fraction of a second stays as given; an offset may be +hh or +hhmm.
        {{"info", "Europe/Berlin", "2024-03-31T03:00:00.25+0200", "@-1.5"},
         "2024-03-31 01:00:00.25Z is 2024-03-31 03:00:00.25 in Europe/Berlin: from 2024-03-31 01:00:00Z until "
         "2024-10-27 01:00:00Z: +02:00:00 daylight CEST\n"
         "1969-12-31 23:59:58.5Z is 1970-01-01 00:59:58.5 in Europe/Berlin: from 1949-10-02 01:00:00Z until "
         "1980-04-06 01:00:00Z: +01:00:00 standard CET\n"},
        {{"info", "--json", "Europe/Berlin", "2024-03-31T03:00:00.25+02"},
         R"({"zone":"Europe/Berlin","answers":[{"instant":"2024-03-31T01:00:00.25Z","instant_seconds":1711846800,)"
         R"("local":"2024-03-31T03:00:00.25","period":{"begin":"2024-03-31T01:00:00Z","begin_seconds":1711846800,)"
         R"("end":"2024-10-27T01:00:00Z","end_seconds":1729990800,"offset":"+02:00:00","offset_seconds":7200,)"
         R"("daylight":true,"abbrev":"CEST"}}]})"
         "\n"},
        // An instant given as a count of seconds is shown in UTC.
        {{"convert", "@1711846800", "--to", "Asia/Tokyo"},
         "from: 2024-03-31 01:00:00 Z\n"
         "utc:  2024-03-31 01:00:00Z\n"
         "to:   2024-03-31 10:00:00 +09:00:00 standard JST Asia/Tokyo\n"},
        {{"convert", "--json", "2024-07-01T12:00:00.5+0530", "--to", "UTC"},
         R"({"from":{"zone":null,"local":"2024-07-01T12:00:00.5","offset":"+05:30:00","offset_seconds":19800,)"
         R"("daylight":null,"abbrev":null},"utc":"2024-07-01T06:30:00.5Z","to":{"zone":"UTC",)"
         R"("local":"2024-07-01T06:30:00.5","offset":"+00:00:00","offset_seconds":0,"daylight":false,"abbrev":"UTC"}})"
         "\n"},
        // --format: a line per instant asked, per target time, per change (in the zone after it), per zone.
        {{"info", "Asia/Kolkata", "@1711846800", "2024-03-31T01:00:00.25Z", "--format", "%c %Z|%E3S|%s"},
         "Sun Mar 31 06:30:00 2024 IST|00.000|1711846800\n"
         "Sun Mar 31 06:30:00.250000 2024 IST|00.250|1711846800\n"},
        {{"convert", "2024-07-01T12:00", "--from", "Europe/Berlin", "--to", "America/New_York", "--to", "Asia/Tokyo",
          "--format", "%a %d %b %H:%M %Z"},
         "Mon 01 Jul 06:00 EDT\nMon 01 Jul 19:00 JST\n"},
        {{"transitions", "America/New_York", "--since", "2024", "--until", "2024", "--format", "%F %T %Z %Ez"},
         "2024-03-10 03:00:00 EDT -04:00\n2024-11-03 01:00:00 EST -05:00\n"},
        {{"now", "UTC", "Asia/Kolkata", "--format", "%Z %z%n%%"}, "UTC +0000\n%\nIST +0530\n%\n"},
    };
    for (const auto& c : cases) {
        std::string command_line;
        for (const std::string& arg : c.args) command_line += arg + " ";
        SCOPED_TRACE(command_line);
        const std::string out = answered(c.args).out;
        EXPECT_EQ(out, c.out);
        if (std::find(c.args.begin(), c.args.end(), "--json") != c.args.end()) {
            EXPECT_NO_THROW(parse(out));
        }
    }
}

TEST_F(Tool, InfoAcceptsEveryFormOfInstant) {
    struct case_ {
        const char* instant;
        const char* utc;
        std::int64_t seconds;  // whole, rounded down
        const char* abbrev;
    };
    const case_ cases[] = {
        {"2024-03-31T01:00:00Z", "2024-03-31T01:00:00Z", 1711846800, "CEST"},
        {"2024-03-31T00:59:59Z", "2024-03-31T00:59:59Z", 1711846799, "CET"},
        {"2024-03-31T02:59:59+02:00", "2024-03-31T00:59:59Z", 1711846799, "CET"},
        {"2024-03-30T20:00-05:00", "2024-03-31T01:00:00Z", 1711846800, "CEST"},
        {"2024-03-31 03:00+0200", "2024-03-31T01:00:00Z", 1711846800, "CEST"},
        {"2024-03-31t03:00+02", "2024-03-31T01:00:00Z", 1711846800, "CEST"},
        {"2024-03-31T00:59:59.999999z", "2024-03-31T00:59:59.999999Z", 1711846799, "CET"},
        {"@1711846800", "2024-03-31T01:00:00Z", 1711846800, "CEST"},
        {"@1711846799.5", "2024-03-31T00:59:59.5Z", 1711846799, "CET"},
        {"@-1", "1969-12-31T23:59:59Z", -1, "CET"},
        {"@-0.25", "1969-12-31T23:59:59.75Z", -1, "CET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instant);
        const json answer = parse(answered({"info", "Europe/Berlin", c.instant, "--json"}).out).at("answers").at(0);
        EXPECT_EQ(answer.at("instant"), c.utc);
        EXPECT_EQ(answer.at("instant_seconds"), c.seconds);
        EXPECT_EQ(answer.at("period").at("abbrev"), c.abbrev);
    }
}

// "now" is the current second, for info and for convert.
TEST_F(Tool, NowIsAnInstant) {
    const auto seconds_now = [] {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count();
    };
    const std::int64_t before = seconds_now();
    const json info = parse(answered({"info", "--json", "UTC", "now"}).out);
    const json convert = parse(answered({"convert", "--json", "now", "--to", "UTC"}).out);
    const std::int64_t after = seconds_now();
    const std::int64_t info_now = info.at("answers").at(0).at("instant_seconds");
    EXPECT_TRUE(before <= info_now && info_now <= after) << info_now;
    EXPECT_EQ(convert.at("from").at("offset_seconds"), 0);
    const std::string utc = convert.at("utc");
    EXPECT_EQ(utc.size(), std::string("2024-03-31T01:00:00Z").size()) << utc;  // a whole second
}

// Wall-clock times at the ends of the calendar name UTC instants just beyond it; negative years follow "--".
TEST_F(Tool, EndsOfTheCalendar) {
    const json doc =
        parse(answered({"local", "--json", "--", "Asia/Tokyo", "-32767-01-01T00:00:00", "32767-12-31T23:59:59"}).out);
    EXPECT_EQ(doc.at("answers").at(0).at("utc").at(0), "-32768-12-31T14:41:01Z");
    EXPECT_EQ(doc.at("answers").at(0).at("periods").at(0).at("begin_seconds"), -1096193779200);
    EXPECT_EQ(doc.at("answers").at(1).at("utc").at(0), "32767-12-31T14:59:59Z");
    const json ny = parse(answered({"local", "--json", "America/New_York", "32767-12-31T23:00:00"}).out);
    EXPECT_EQ(ny.at("answers").at(0).at("utc").at(0), "32768-01-01T04:00:00Z");
    const json last = parse(answered({"info", "--json", "UTC", "@971890963199"}).out);
    EXPECT_EQ(last.at("answers").at(0).at("instant"), "32767-12-31T23:59:59Z");
    // A period that does not end.
    EXPECT_TRUE(last.at("answers").at(0).at("period").at("end").is_null());
    EXPECT_TRUE(last.at("answers").at(0).at("period").at("end_seconds").is_null());
}

TEST_F(Tool, BadInputIsOneLineOnStandardErrorAndNothingOnStandardOutput) {
    struct case_ {
        std::vector<std::string> args;
        int status;
        std::string message;  // the start of the line
    };
    const case_ cases[] = {
        {{"info", "Europe/Berln", "@0"}, 1, "calx-tz: unknown zone \"Europe/Berln\"; did you mean Europe/Berlin"},
        {{"now", "berlin"}, 1, "calx-tz: unknown zone \"berlin\"; did you mean Europe/Berlin"},
        {{"local", "Nowhere/Atlantis", "2024-01-01T00:00"}, 1, "calx-tz: unknown zone \"Nowhere/Atlantis\""},
        // The library reads times; the tool says which argument fails, where, and why.
        {{"info", "Europe/Berlin", "2024-13-01T00:00:00Z"},
         2,
         "calx-tz: malformed instant \"2024-13-01T00:00:00Z\" at character 6: month 13 is out of range 1-12\n"},
        {{"info", "Europe/Berlin", "2024-02-30T00:00:00Z"},
         2,
         "calx-tz: malformed instant \"2024-02-30T00:00:00Z\" at character 9: day 30 is out of range 1-29 in "
         "2024-02\n"},
        {{"info", "Europe/Berlin", "yesterday"}, 2, "calx-tz: malformed instant \"yesterday\" at character 1: "},
        {{"info", "Europe/Berlin", ""}, 2, "calx-tz: malformed instant \"\": the text is empty\n"},
        {{"info", "Europe/Berlin", "2024-03-31T01:00:00"},
         2,
         "calx-tz: malformed instant \"2024-03-31T01:00:00\" at character 20: expected Z or an offset (+hh, +hhmm or "
         "+hh:mm), or give @SECONDS"},
        {{"info", "Europe/Berlin", "2024-07-01T10:00:00.1234567Z"},
         2,
         "calx-tz: malformed instant \"2024-07-01T10:00:00.1234567Z\" at character 20: the fraction .1234567 is finer"},
        {{"info", "Europe/Berlin", "@12x"}, 2, "calx-tz: malformed instant \"@12x\" at character 4: "},
        {{"info", "Europe/Berlin", "@99999999999999999999"}, 2, "calx-tz: malformed instant \"@99999999999999999999\""},
        {{"info", "Europe/Berlin", "@971890963200"}, 2, "calx-tz: instant \"@971890963200\" lies outside"},
        // Too far for a count of microseconds, which the library says of the text as a whole.
        {{"info", "Europe/Berlin", "@-99999999999999"},
         2,
         "calx-tz: instant \"@-99999999999999\" lies outside the years -32767 to 32767\n"},
        {{"info", "Europe/Berlin", "--", "-32767-01-01T00:00+01:00"},
         2,
         "calx-tz: instant \"-32767-01-01T00:00+01:00\" lies outside the years -32767 to 32767\n"},
        {{"local", "Europe/Berlin", "2024-03-31T02:30:00Z"}, 2, "calx-tz: local time \"2024-03-31T02:30:00Z\""},
        {{"convert", "2024-03-31T02:30:00", "--to", "UTC"}, 2, "calx-tz: convert: \"2024-03-31T02:30:00\" has no"},
        {{"convert", "2024-03-31T02:30:00", "--from", "Europe/Berlin", "--to", "UTC"},
         1,
         "calx-tz: 2024-03-31 02:30:00 does not exist in Europe/Berlin"},
        // A time of day alone is counted in its own characters.
        {{"convert", "24:00", "--from", "UTC"},
         2,
         "calx-tz: malformed time \"24:00\" at character 1: hour 24 is out of range 0-23\n"},
        {{"convert", "9:00", "--from", "UTC"},
         2,
         "calx-tz: malformed time \"9:00\" at character 1: expected the hour (2 digits), found \"9\"\n"},
        {{"convert", "09:00+2", "--from", "UTC"},
         2,
         "calx-tz: malformed time \"09:00+2\" at character 7: expected the offset hour (2 digits), found \"2\"\n"},
        {{"convert", "2024-07-01T09:00+2"}, 2, "calx-tz: malformed time \"2024-07-01T09:00+2\" at character 18: "},
        {{"convert", "@x"}, 2, "calx-tz: malformed instant \"@x\" at character 2: "},
        {{"convert", "09:00", "--to", "UTC"}, 2, "calx-tz: convert: \"09:00\" has no Z or offset, so --from"},
        {{"transitions", "Europe/Berlin", "--since", "2000", "--until", "1999"},
         2,
         "calx-tz: transitions: --since 2000 is after --until 1999"},
        {{"transitions", "Europe/Berlin", "--since", "40000"}, 2, "calx-tz: "},
        // The years were once --from and --to, the zones' names in convert.
        {{"transitions", "Europe/Berlin", "--from", "2000"},
         2,
         "calx-tz: transitions takes --since YEAR and --until YEAR; --from and --to name zones in convert\n"},
        {{"transitions", "Europe/Berlin", "--to", "2000"}, 2, "calx-tz: transitions takes --since YEAR"},
        // A format is tried before anything is written.
        {{"now", "UTC", "--format", "%Y-%Q"},
         2,
         "calx-tz: --format: at character 4 of format \"%Y-%Q\": unknown conversion %Q\n"},
        {{"transitions", "UTC", "--format", "%F %"}, 2, "calx-tz: --format: at character 4 of format \"%F %\": "},
        {{"zones", "Nowhere/"}, 1, "calx-tz: no zone name contains \"Nowhere/\" in any case"},
        {{"info", "Europe/Berlin"}, 2, "calx-tz: "},
        {{"frobnicate"}, 2, "calx-tz: "},
        {{"dump", "Europe/Berlin", "Etc/Nowhere"}, 1, "calx-tz: unknown zone \"Etc/Nowhere\""},
        {{"info", "America/Argentina/Buenos_Aire", "@0"},
         1,
         "calx-tz: unknown zone \"America/Argentina/Buenos_Aire\"; did you mean America/Argentina/Buenos_Aires?"},
        // What the tool echoes stays on one line, and a terminal finds nothing in it to act on.
        {{"info", "Europe/Berlin\nFAKE\x1b[31m", "@0"},
         1,
         R"(calx-tz: unknown zone "Europe/Berlin\nFAKE\x1b[31m" (calx-tz zones lists every zone))"},
        {{"info", "Europe/Berlin", "2024-03-31\r01:00Z"},
         2,
         R"(calx-tz: malformed instant "2024-03-31\r01:00Z" at character 11: expected)"},
        {{"local", "Europe/Berlin", "\t\x7f\xff\xc2\x9b caf\xc3\xa9 back\\slash"},
         2,
         R"(calx-tz: malformed time "\t\x7f\xff\xc2\x9b caf)"
         "\xc3\xa9"
         R"( back\\slash" at character 1: expected)"},
        {{"frobnicate\x1b]0;title\x07"},
         2,
         R"(calx-tz: The following argument was not expected: frobnicate\x1b]0;title\x07 (calx-tz --help)"},
        // convert prints no time that the tool would refuse to read back.
        {{"convert", "32767-12-31T23:59:59", "--from", "Etc/GMT+12", "--to", "UTC"},
         1,
         "calx-tz: convert: \"32767-12-31T23:59:59\" in Etc/GMT+12 is 32768-01-01 11:59:59Z, outside the years "
         "-32767 to 32767 that calx-tz reads"},
        {{"convert", "32767-12-31T23:59:59Z", "--to", "Asia/Tokyo"},
         1,
         "calx-tz: convert: \"32767-12-31T23:59:59Z\" is 32768-01-01 08:59:59 in Asia/Tokyo, outside the years"},
        {{"convert", "32767-12-31T23:59:59Z", "--from", "Asia/Tokyo", "--to", "UTC"},
         1,
         "calx-tz: convert: \"32767-12-31T23:59:59Z\" is 32768-01-01 08:59:59 in Asia/Tokyo, outside the years"},
        {{"convert", "--to", "America/New_York", "--", "-32767-01-01T00:00:00Z"},
         1,
         "calx-tz: convert: \"-32767-01-01T00:00:00Z\" is -32768-12-31 19:03:58 in America/New_York, outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const run_result r = run_tool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

// With --json a run without an answer also prints {"error": ...}: the words of the line on standard error,
// with the bytes as they came, and the same exit status, so that a script's parser finds a document.
TEST_F(Tool, WithJsonAnErrorIsADocumentToo) {
    struct case_ {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    const case_ cases[] = {
        {{"info", "--json", "Europe/Berln", "@0"}, 1, "unknown zone \"Europe/Berln\"; did you mean Europe/Berlin?"},
        {{"zones", "--json", "Nowhere/"},
         1,
         "no zone name contains \"Nowhere/\" in any case (calx-tz zones lists every zone)"},
        {{"convert", "--json", "2024-03-31T02:30:00", "--from", "Europe/Berlin", "--to", "UTC"},
         1,
         "2024-03-31 02:30:00 does not exist in Europe/Berlin: at 2024-03-31 01:00:00 UTC the clocks jump forward "
         "from 2024-03-31 02:00:00 CET (UTC+01:00:00) to 2024-03-31 03:00:00 CEST (UTC+02:00:00); give --choose "
         "earliest or --choose latest"},
        {{"local", "--json", "Europe/Berlin", "2024-03-31T02:30Z"},
         2,
         "local time \"2024-03-31T02:30Z\" must not carry Z or an offset"},
        // CLI11 stops before it has read --json: the words of the command line decide.
        {{"info", "--json"}, 2, "ZONE is required (calx-tz --help tells the usage)"},
        {{"--json", "frobnicate"},
         2,
         "The following argument was not expected: frobnicate (calx-tz --help tells the usage)"},
        {{"transitions", "--json", "UTC", "--from", "2000"},
         2,
         "transitions takes --since YEAR and --until YEAR; --from and --to name zones in convert"},
        {{"now", "--json", "UTC", "--format", "%F"},
         2,
         "--format writes lines of text and --json a JSON document: give one of them"},
        // Standard error shows it printable, JSON as it is.
        {{"info", "--json", "Europe/Berlin\nFAKE", "@0"},
         1,
         "unknown zone \"Europe/Berlin\nFAKE\" (calx-tz zones lists every zone)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const run_result r = run_tool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(one_error_line(r.err)) << r.err;
        if (c.error.find('\n') == std::string::npos) {
            EXPECT_EQ(r.err, "calx-tz: " + c.error + "\n");
        }
        const json doc = parse(r.out);
        EXPECT_EQ(doc, json({{"error", c.error}}));
    }
    // No document can be written: the line on standard error still tells, with the same exit status.
    const run_result full = run_tool({"info", "--json", "Europe/Berln", "@0"}, {.out_path = "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "calx-tz: " + cases[0].error + "\n");
}

TEST_F(Tool, ConvertThroughAChoiceOrAnOffset) {
    struct case_ {
        std::vector<std::string> args;
        const char* utc;
        const char* to_local;
    };
    const case_ cases[] = {
        {{"2024-10-27T02:30:00", "--from", "Europe/Berlin", "--choose", "earliest"},
         "2024-10-27T00:30:00Z",
         "2024-10-27T00:30:00"},
        {{"2024-10-27T02:30:00", "--from", "Europe/Berlin", "--choose", "latest"},
         "2024-10-27T01:30:00Z",
         "2024-10-27T01:30:00"},
        {{"2024-03-31T02:30:00", "--from", "Europe/Berlin", "--choose", "latest"},
         "2024-03-31T01:00:00Z",
         "2024-03-31T01:00:00"},
        {{"2024-07-01T12:00:00+02:00"}, "2024-07-01T10:00:00Z", "2024-07-01T10:00:00"},
        {{"2024-07-01T10:00:00Z", "--from", "Asia/Kolkata"}, "2024-07-01T10:00:00Z", "2024-07-01T10:00:00"},
        {{"32767-12-31T11:59:59", "--from", "Etc/GMT+12"}, "32767-12-31T23:59:59Z", "32767-12-31T23:59:59"},
        // Every form of instant, and a fraction of a second, which a gap does not keep.
        {{"@1711846800"}, "2024-03-31T01:00:00Z", "2024-03-31T01:00:00"},
        {{"@-1.5"}, "1969-12-31T23:59:58.5Z", "1969-12-31T23:59:58.5"},
        {{"2024-07-01T12:00+0200"}, "2024-07-01T10:00:00Z", "2024-07-01T10:00:00"},
        {{"2024-07-01 12:00-02"}, "2024-07-01T14:00:00Z", "2024-07-01T14:00:00"},
        {{"2024-07-01T12:00:00.123456+02:00", "--from", "Asia/Tokyo"},
         "2024-07-01T10:00:00.123456Z",
         "2024-07-01T10:00:00.123456"},
        {{"2024-10-27T02:30:00.5", "--from", "Europe/Berlin", "--choose", "latest"},
         "2024-10-27T01:30:00.5Z",
         "2024-10-27T01:30:00.5"},
        {{"2024-03-31T02:30:00.5", "--from", "Europe/Berlin", "--choose", "earliest"},
         "2024-03-31T01:00:00Z",
         "2024-03-31T01:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args{"convert", "--json", "--to", "UTC"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const json doc = parse(answered(args).out);
        EXPECT_EQ(doc.at("utc"), c.utc);
        EXPECT_EQ(doc.at("to").at("local"), c.to_local);
        EXPECT_EQ(doc.at("to").at("zone"), "UTC");
    }
    const json kolkata =
        parse(answered({"convert", "--json", "2024-07-01T10:00:00Z", "--from", "Asia/Kolkata", "--to", "UTC"}).out);
    EXPECT_EQ(kolkata.at("from").at("local"), "2024-07-01T15:30:00");
    EXPECT_EQ(kolkata.at("from").at("offset"), "+05:30:00");
}

// A time of day alone is that time today where it is read: in the --from zone, or at its offset.
TEST_F(Tool, ConvertReadsATimeOfDayAsToday) {
    using std::chrono::hours;
    struct case_ {
        std::vector<std::string> args;
        std::chrono::seconds offset;  // of the place where it is read, constant for decades
        const char* time;
    };
    const case_ cases[] = {
        {{"09:30", "--from", "Asia/Tokyo"}, hours{9}, "T09:30:00"},
        {{"23:59:59-05:00"}, hours{-5}, "T23:59:59"},
        {{"00:00Z"}, hours{0}, "T00:00:00"},
        {{"12:30:15.25+0530"}, hours{5} + std::chrono::minutes{30}, "T12:30:15.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto today = [&] {
            const auto here = std::chrono::floor<calx::seconds>(std::chrono::system_clock::now()) + c.offset;
            return calx::test::text_of(calx::year_month_day{std::chrono::floor<calx::days>(here)});
        };
        std::vector<std::string> args{"convert", "--json", "--to", "UTC"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string before = today();
        const json doc = parse(answered(args).out);
        const std::string after = today();  // the day may have turned meanwhile
        const std::string local = doc.at("from").at("local");
        EXPECT_TRUE(local == before + c.time || local == after + c.time) << local;
    }
}

// The first change of Berlin leaves local mean time, whose offset has seconds.
TEST_F(Tool, TransitionsFromTheZoneBeginning) {
    const json berlin = parse(answered({"transitions", "--json", "Europe/Berlin", "--until", "1893"}).out);
    ASSERT_EQ(berlin.at("transitions").size(), 1u);
    const json& change = berlin.at("transitions").at(0);
    EXPECT_EQ(change.at("at"), "1893-03-31T23:06:32Z");
    EXPECT_EQ(change.at("before").at("offset"), "+00:53:28");
    EXPECT_EQ(change.at("before").at("local"), "1893-04-01T00:00:00");
    EXPECT_EQ(change.at("after").at("local"), "1893-04-01T00:06:32");
}

// Several zones are answered at one instant: a list in JSON, blocks apart in text.
TEST_F(Tool, NowNamesEachZoneAndAPeriodAroundTheCurrentInstant) {
    const json doc = parse(answered({"now", "--json", "America/New_York", "Asia/Kolkata"}).out);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_EQ(doc.at("answers").size(), 2u);
    const json& new_york = doc.at("answers").at(0);
    const json& kolkata = doc.at("answers").at(1);
    EXPECT_EQ(new_york.at("zone"), "America/New_York");
    EXPECT_EQ(kolkata.at("zone"), "Asia/Kolkata");
    EXPECT_EQ(new_york.at("utc"), kolkata.at("utc"));
    EXPECT_LE(new_york.at("period").at("begin_seconds").get<std::int64_t>(), now);
    EXPECT_GT(new_york.at("period").at("end_seconds").get<std::int64_t>(), now);
    EXPECT_EQ(kolkata.at("period").at("abbrev"), "IST");
    EXPECT_TRUE(kolkata.at("period").at("end").is_null());  // India has kept one offset since 1945

    EXPECT_EQ(parse(answered({"now", "--json", "Asia/Kolkata"}).out).at("zone"), "Asia/Kolkata");
    const std::string text = answered({}).out;
    EXPECT_EQ(text.rfind("zone:     ", 0), 0u);
    EXPECT_NE(text.find("\nperiod:   from "), std::string::npos);
    const std::string two = answered({"now", "UTC", "Asia/Kolkata"}).out;
    EXPECT_EQ(two.rfind("zone:     UTC\n", 0), 0u);
    EXPECT_NE(two.find("\n\nzone:     Asia/Kolkata\n"), std::string::npos) << two;
}

// The machine's zone comes from /etc/localtime.
TEST_F(Tool, NowWithoutAZoneUsesTheMachineZone) {
    calx::test::in_sandbox([] { calx::test::make_symlink("/usr/share/zoneinfo/America/New_York", "/etc/localtime"); },
                           [] {
                               EXPECT_EQ(parse(answered({"--json"}).out).at("zone"), "America/New_York");
                               const json doc = parse(answered({"convert", "--json", "2024-07-01T12:00Z"}).out);
                               EXPECT_EQ(doc.at("to").at("zone"), "America/New_York");
                           });
}

// A machine without /etc/localtime names no zone, as a container may: what needs the machine's zone
// says so and answers for UTC; a named zone comes from the build's default zoneinfo directory.
TEST_F(Tool, WithoutAConfiguredZoneTheAnswerIsForUTC) {
    const std::string notice = "calx-tz: this machine names no time zone; the answer is for UTC\n";
    calx::test::in_sandbox([] {},
                           [&] {
                               const run_result text = run_tool({});
                               EXPECT_EQ(text.status, 0);
                               EXPECT_EQ(text.err, notice);
                               EXPECT_EQ(text.out.rfind("zone:     UTC\n", 0), 0u) << text.out;

                               const run_result now = run_tool({"now", "--json"});
                               EXPECT_EQ(now.err, notice);
                               const json period = parse(now.out).at("period");
                               EXPECT_EQ(period.at("abbrev"), "UTC");
                               EXPECT_EQ(period.at("offset_seconds"), 0);
                               EXPECT_TRUE(period.at("end").is_null());

                               const run_result convert = run_tool({"convert", "--json", "2024-07-01T12:00+02:00"});
                               EXPECT_EQ(convert.status, 0);
                               EXPECT_EQ(convert.err, notice);
                               EXPECT_EQ(parse(convert.out).at("to").at("local"), "2024-07-01T10:00:00");

                               const run_result berlin = run_tool({"now", "Europe/Berlin"});
                               EXPECT_EQ(berlin.status, 0) << berlin.err;
                               EXPECT_EQ(berlin.out.rfind("zone:     Europe/Berlin\n", 0), 0u) << berlin.out;

                               // A container that sets TZ names its zone that way.
                               const json tokyo = parse(answered({"now", "--json"}, {.tz = "Asia/Tokyo"}).out);
                               EXPECT_EQ(tokyo.at("zone"), "Asia/Tokyo");
                           });
}

TEST_F(Tool, ZonesDumpLeapsAndVersion) {
    EXPECT_GT(parse(answered({"zones", "--json"}).out).at("zones").size(), 300u);

    const std::string berlin = answered({"dump", "Europe/Berlin"}).out;
    EXPECT_EQ(berlin.rfind("Europe/Berlin\nInitially:           +00:53:28 standard LMT\n"
                           "1893-03-31 23:06:32Z +01:00:00 standard CET\n",
                           0),
              0u);
    EXPECT_EQ(berlin.substr(berlin.size() - 2), "\n\n");
    const json dump = parse(answered({"dump", "--json", "Europe/Berlin", "Etc/UTC"}).out);
    EXPECT_EQ(dump.at("zones").at(0).at("text").get<std::string>() + "\n", berlin);
    EXPECT_EQ(dump.at("zones").at(1).at("name"), "Etc/UTC");

    const json leaps = parse(answered({"leaps", "--json"}).out);
    const std::string leap_text = answered({"leaps"}).out;
    if (!leaps.at("leap_seconds").empty()) {
        EXPECT_EQ(leaps.at("leap_seconds").at(0).at("date"), "1972-07-01T00:00:00Z");
        EXPECT_EQ(leap_text.rfind("1972-07-01 00:00:00  +\n", 0), 0u);
    }

    const json version = parse(answered({"version", "--json"}).out);
    EXPECT_FALSE(version.at("library").get<std::string>().empty());
    EXPECT_FALSE(version.at("data").get<std::string>().empty());
    // This machine's tree names its version only in tzdata.zi, which the library reads.
    EXPECT_EQ(version.at("data").get<std::string>().size(), 5u);  // such as 2025b
}

// Zone names are file names: any byte but "/" and NUL. The JSON stays valid UTF-8 whatever they hold.
TEST_F(Tool, JsonEscapesWhateverAZoneNameHolds) {
    calx::test::zone_tree tree;
    tree.copy_system("Etc/UTC");
    for (const char* name : {"Odd/caf\xc3\xa9", "Odd/latin\xe9", "Odd/quote\"back\\slash", "Odd/tab\there\x01"}) {
        tree.write(name, "");
    }
    calx::test::in_sandbox([&] { calx::test::make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                           [] {
                               const std::string out = answered({"zones", "--json", "Odd/"}).out;
                               EXPECT_EQ(out,
                                         "{\"zones\":[\"Odd/caf\xc3\xa9\",\"Odd/latin\\ufffd\","
                                         "\"Odd/quote\\\"back\\\\slash\",\"Odd/tab\\there\\u0001\"]}\n");
                               const json doc = parse(out);
                               ASSERT_EQ(doc.at("zones").size(), 4u);
                               EXPECT_EQ(doc.at("zones").at(0), "Odd/caf\xc3\xa9");
                               EXPECT_EQ(doc.at("zones").at(1), "Odd/latin\xef\xbf\xbd");  // U+FFFD
                               EXPECT_EQ(doc.at("zones").at(2), "Odd/quote\"back\\slash");
                               EXPECT_EQ(doc.at("zones").at(3), "Odd/tab\there\x01");
                           });
}

// Each subcommand's help ends in an example, which must run as it stands: diff's compares the machine's
// tree with one unpacked from a tzdata package into new/, here the machine's again.
TEST_F(Tool, HelpGoesToStandardOutputWithAnExampleThatRuns) {
    const run_result r = run_tool({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("transitions"), std::string::npos);
    calx::test::zone_tree unpacked("new");
    unpacked.symlink("/usr/share/zoneinfo", "usr/share/zoneinfo");
    for (const char* subcommand :
         {"now", "info", "local", "convert", "transitions", "zones", "dump", "leaps", "version", "diff"}) {
        SCOPED_TRACE(subcommand);
        const std::string help = answered({subcommand, "--help"}).out;
        const std::string marker = "\nExample:\n  calx-tz " + std::string(subcommand);
        const std::size_t at = help.find(marker);
        ASSERT_NE(at, std::string::npos) << help;
        std::istringstream example(help.substr(at + marker.size() - std::strlen(subcommand)));
        std::vector<std::string> args;
        for (std::string word; example >> word;) args.push_back(word);
        answered(args, {.directory = unpacked.base().c_str()});
    }
}

// Names match in any case, those that hold the pattern as written first; none is exit status 1, as with grep.
TEST_F(Tool, ZonesMatchInAnyCaseAsWrittenFirst) {
    calx::test::zone_tree tree;
    tree.compile(
        "Zone Etc/UTC 0 - UTC\nZone Asia/Hong_Kong 8:00 - HKT\nZone Asia/Chongqing 8:00 - CST\n"
        "Link Asia/Hong_Kong Hongkong\n");
    struct case_ {
        std::vector<std::string> args;
        std::string out;
    };
    const case_ cases[] = {
        {{"zones", "kong"}, "Hongkong\nAsia/Hong_Kong\n"},
        {{"zones", "Kong"}, "Asia/Hong_Kong\nHongkong\n"},
        {{"zones", "HONG"}, "Asia/Chongqing\nAsia/Hong_Kong\nHongkong\n"},
        {{"zones", "--json", "hong_"},
         R"({"zones":["Asia/Hong_Kong"]})"
         "\n"},
    };
    calx::test::in_sandbox([&] { calx::test::make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                           [&] {
                               for (const auto& c : cases) {
                                   SCOPED_TRACE(c.args.back());
                                   EXPECT_EQ(answered(c.args).out, c.out);
                               }
                               const run_result none = run_tool({"zones", "York"});
                               EXPECT_EQ(none.status, 1);
                               EXPECT_EQ(none.out, "");
                           });
}

// Names and abbreviations come from files and may hold any byte; the text shows them printable, the JSON
// (above) as they are.
TEST_F(Tool, TextShowsNamesAndAbbreviationsPrintable) {
    calx::test::zone_tree tree;
    tree.copy_system("Etc/UTC");
    calx::test::tzif_file file;
    file.v2.types = {{3600, false, 0}};
    file.v2.chars = std::string("\x1b]0;x\x07\0", 8);
    const std::string name = "Odd/new\nline\x1b[31m";
    tree.write(name, calx::test::write_tzif(file));
    const std::string shown = R"(Odd/new\nline\x1b[31m)";
    const std::string type = R"(+01:00:00 standard \x1b]0;x\x07)";
    struct case_ {
        std::vector<std::string> args;
        std::string out;
    };
    const case_ cases[] = {
        {{"zones", "Odd/"}, shown + "\n"},
        {{"info", name, "@0"},
         "1970-01-01 00:00:00Z is 1970-01-01 01:00:00 in " + shown +
             ": from -32767-01-01 00:00:00Z until 32767-12-31 00:00:00Z: " + type + "\n"},
        {{"dump", name}, shown + "\nInitially:           " + type + "\n\n"},
    };
    calx::test::in_sandbox([&] { calx::test::make_symlink(tree.at("Etc/UTC"), "/etc/localtime"); },
                           [&] {
                               for (const auto& c : cases) {
                                   SCOPED_TRACE(c.args[0]);
                                   EXPECT_EQ(answered(c.args).out, c.out);
                               }
                           });
}

// While dpkg unpacks, the new file of a zone lies beside the old one, not yet whole, and the library
// lists it as a zone. dump writes every other zone, names the one it left out and exits 1.
TEST_F(Tool, DumpLeavesOutAndReportsAZoneThatCannotBeLoaded) {
    calx::test::zone_tree tree;
    tree.compile("Zone A/One 1:00 - ONE\nZone A/Two 2:00 - TWO\n");
    tree.write("A/One.dpkg-new", "TZif2");
    const std::string one = "A/One\nInitially:           +01:00:00 standard ONE\n";
    const std::string two = "A/Two\nInitially:           +02:00:00 standard TWO\n";
    const auto json_zone = [](const std::string& text) {
        return R"({"name":")" + text.substr(0, 5) + R"(","text":")" + json(text).dump().substr(1);
    };
    struct case_ {
        std::vector<std::string> args;
        std::string out;
    };
    const case_ cases[] = {
        {{"dump"}, "Version: unknown\n\n" + one + "\n" + two + "\n\n"},
        {{"dump", "--json"},
         R"({"version":"unknown","zones":[)" + json_zone(one) + "}," + json_zone(two) + R"(}],"leap_seconds":[]})" +
             "\n"},
        {{"dump", "A/One.dpkg-new", "A/Two"}, two + "\n"},
    };
    calx::test::in_sandbox([&] { calx::test::make_symlink(tree.at("A/One"), "/etc/localtime"); },
                           [&] {
                               for (const auto& c : cases) {
                                   SCOPED_TRACE(c.args.back());
                                   const run_result r = run_tool(c.args);
                                   EXPECT_EQ(r.status, 1);
                                   EXPECT_EQ(r.out, c.out);
                                   EXPECT_EQ(r.err.rfind("calx-tz: cannot load zone A/One.dpkg-new: ", 0), 0u) << r.err;
                                   EXPECT_TRUE(one_error_line(r.err)) << r.err;
                               }
                           });
}

// Where no zone is named, TZ comes first, read as glibc reads it; a TZ that names nothing is said, and UTC
// answers. A zone named on the command line is the zone whatever TZ says.
TEST_F(Tool, TZNamesTheZoneWhereNoneIsGiven) {
    struct case_ {
        const char* tz;  // null: not set
        const char* zone;
        const char* abbrev;  // on 2024-07-01
        std::string notice;  // the start of standard error
    };
    const std::string tokyo = "/usr/share/zoneinfo/Asia/Tokyo";
    const std::string colon_tokyo = ":" + tokyo;
    const case_ cases[] = {
        {nullptr, "America/New_York", "EDT", ""},
        {"Asia/Tokyo", "Asia/Tokyo", "JST", ""},
        {":Asia/Tokyo", "Asia/Tokyo", "JST", ""},
        {colon_tokyo.c_str(), tokyo.c_str(), "JST", ""},
        {tokyo.c_str(), tokyo.c_str(), "JST", ""},
        {"EST5EDT,M3.2.0,M11.1.0", "EST5EDT,M3.2.0,M11.1.0", "EDT", ""},
        {"<+0530>-5:30", "<+0530>-5:30", "+0530", ""},
        {"", "UTC", "UTC", ""},
        {":", "America/New_York", "EDT", ""},
        {"Asia/Tokio", "UTC", "UTC",
         "calx-tz: TZ=\"Asia/Tokio\" is neither a zone name (did you mean Asia/Tokyo?) nor a POSIX TZ string ("},
        {"EST5EDT,M3.2.0", "UTC", "UTC",
         "calx-tz: TZ=\"EST5EDT,M3.2.0\" is neither a zone name nor a POSIX TZ string ("},
        {":/nowhere/Tokyo", "UTC", "UTC",
         "calx-tz: TZ=\":/nowhere/Tokyo\" names a zone file that cannot be loaded: Unable to open /nowhere/Tokyo; the "
         "answer is for UTC\n"},
    };
    calx::test::in_sandbox(
        [] { calx::test::make_symlink("/usr/share/zoneinfo/America/New_York", "/etc/localtime"); },
        [&] {
            for (const auto& c : cases) {
                SCOPED_TRACE(c.tz == nullptr ? "not set" : c.tz);
                for (const std::vector<std::string>& args :
                     {std::vector<std::string>{"now", "--json"}, {"convert", "--json", "2024-07-01T12:00Z"}}) {
                    const run_result r = run_tool(args, {.tz = c.tz});
                    EXPECT_EQ(r.status, 0) << r.err;
                    EXPECT_EQ(r.err.rfind(c.notice, 0), 0u) << r.err;
                    if (!c.notice.empty()) {
                        EXPECT_TRUE(one_error_line(r.err) && r.err.ends_with("; the answer is for UTC\n")) << r.err;
                    } else {
                        EXPECT_EQ(r.err, "");
                    }
                    const json doc = parse(r.out);
                    if (args[0] == "now") {
                        EXPECT_EQ(doc.at("zone"), c.zone);
                    } else {
                        EXPECT_EQ(doc.at("to").at("zone"), c.zone);
                        EXPECT_EQ(doc.at("to").at("abbrev"), c.abbrev);
                    }
                }
            }
            EXPECT_EQ(parse(answered({"now", "--json", "Europe/Berlin"}, {.tz = "Asia/Tokyo"}).out).at("zone"),
                      "Europe/Berlin");
            EXPECT_EQ(answered({"now", "--format", "%Z"}, {.tz = "JST-9"}).out, "JST\n");
        });
}

// Two trees that differ as a tzdata upgrade may: a zone added, one removed, a rule changed from 2030 on,
// an abbreviation changed, and a zone alike in both.
TEST_F(Tool, DiffNamesTheZonesThatAnswerDifferently) {
    const std::string same =
        "Rule Keep 2000 max - Mar lastSun 1:00u 1:00 S\nRule Keep 2000 max - Oct lastSun 1:00u 0 -\n"
        "Zone Test/Same 1:00 Keep CE%sT\nRule Move 2000 max - Oct lastSun 1:00u 0 -\nZone Test/Rule 1:00 Move CE%sT\n";
    const std::string old_source = same +
                                   "Rule Move 2000 max - Mar lastSun 1:00u 1:00 S\n"
                                   "Zone Test/Abbrev 2:00 - OLD\nZone Test/Removed 3:00 - REM\n";
    const std::string new_source = same +
                                   "Rule Move 2000 2029 - Mar lastSun 1:00u 1:00 S\n"
                                   "Rule Move 2030 max - Apr Sun>=1 1:00u 1:00 S\n"
                                   "Zone Test/Abbrev 2:00 - NEW\nZone Test/Added 4:00 - ADD\n";
    calx::test::zone_tree old_tree;
    calx::test::zone_tree new_tree;
    old_tree.compile(old_source);
    new_tree.compile(new_source);
    const auto abbrev = [](const std::string& at, const std::string& local) {
        const std::string period = "from -32767-01-01 00:00:00Z until 32767-12-31 00:00:00Z: +02:00:00 standard ";
        return "changed: Test/Abbrev at " + at + "\n  old:   " + local + ", " + period + "OLD\n  new:   " + local +
               ", " + period + "NEW\n";
    };
    const std::string added_and_removed = "added:   Test/Added\nremoved: Test/Removed\n";
    const std::string rule =
        "changed: Test/Rule at 2030-03-31 01:00:00Z\n"
        "  old:   2030-03-31 03:00:00, from 2030-03-31 01:00:00Z until 2030-10-27 01:00:00Z: +02:00:00 daylight CEST\n"
        "  new:   2030-03-31 02:00:00, from 2029-10-28 01:00:00Z until 2030-04-07 01:00:00Z: +01:00:00 standard CET\n";
    struct case_ {
        std::vector<std::string> years;
        std::string out;
    };
    const case_ cases[] = {
        {{}, abbrev("-32767-01-01 00:00:00Z", "-32767-01-01 02:00:00") + added_and_removed + rule},
        {{"--since", "2000", "--until", "2029"},
         abbrev("2000-01-01 00:00:00Z", "2000-01-01 02:00:00") + added_and_removed},
        {{"--since", "2030", "--until", "2030"},
         abbrev("2030-01-01 00:00:00Z", "2030-01-01 02:00:00") + added_and_removed + rule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.years.empty() ? "every year" : c.years[1]);
        std::vector<std::string> args{"diff", old_tree.path(), new_tree.path()};
        args.insert(args.end(), c.years.begin(), c.years.end());
        const run_result r = run_tool(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
    }

    const run_result alike = run_tool({"diff", old_tree.path(), old_tree.path()});
    EXPECT_EQ(alike.status, 0);
    EXPECT_EQ(alike.out, "");
    EXPECT_EQ(parse(answered({"diff", "--json", old_tree.path(), old_tree.path()}).out).at("zones"), json::array());

    const run_result document = run_tool({"diff", "--json", old_tree.path(), new_tree.path(), "--since", "2030"});
    EXPECT_EQ(document.status, 1);
    const json doc = parse(document.out);
    EXPECT_EQ(doc.at("old"), json({{"directory", old_tree.path()}, {"version", "unknown"}}));
    EXPECT_EQ(doc.at("new").at("directory"), new_tree.path());
    EXPECT_EQ(doc.at("since_year"), 2030);
    EXPECT_EQ(doc.at("until_year"), 32767);
    ASSERT_EQ(doc.at("zones").size(), 4u);
    EXPECT_EQ(doc.at("zones").at(1), json({{"zone", "Test/Added"}, {"change", "added"}}));
    EXPECT_EQ(doc.at("zones").at(2), json({{"zone", "Test/Removed"}, {"change", "removed"}}));
    const json& changed = doc.at("zones").at(3);
    EXPECT_EQ(changed.at("zone"), "Test/Rule");
    EXPECT_EQ(changed.at("change"), "changed");
    EXPECT_EQ(changed.at("at"), "2030-03-31T01:00:00Z");
    EXPECT_EQ(changed.at("at_seconds"), 1901149200);
    EXPECT_EQ(changed.at("old").at("local"), "2030-03-31T03:00:00");
    EXPECT_EQ(changed.at("old").at("period").at("abbrev"), "CEST");
    EXPECT_EQ(changed.at("new").at("period").at("abbrev"), "CET");
    EXPECT_EQ(changed.at("new").at("period").at("end"), "2030-04-07T01:00:00Z");
}

// diff exits 2 on a failure, as diff(1) does, since 1 says that the trees differ. A zone that cannot be
// loaded is left out and named; the others are answered.
TEST_F(Tool, DiffFailsWithExitStatusTwo) {
    calx::test::zone_tree old_tree;
    calx::test::zone_tree new_tree;
    old_tree.compile("Zone Test/Kept 1:00 - ONE\nZone Test/Cut 2:00 - TWO\n");
    new_tree.compile("Zone Test/Kept 1:00 - UNO\n");
    new_tree.write("Test/Cut", "TZif2");
    struct case_ {
        std::vector<std::string> args;
        std::string out;
        std::string error;  // the start of the line
    };
    const case_ cases[] = {
        {{"diff", old_tree.path(), "/nowhere"}, "", "calx-tz: diff: cannot read the new tree: /nowhere: "},
        {{"diff", "/nowhere", new_tree.path()}, "", "calx-tz: diff: cannot read the old tree: /nowhere: "},
        {{"diff", old_tree.path(), new_tree.path(), "--since", "2001", "--until", "2000"},
         "",
         "calx-tz: diff: --since 2001 is after --until 2000\n"},
        {{"diff", old_tree.path()}, "", "calx-tz: NEW_DIR is required"},
        {{"diff", old_tree.path(), new_tree.path(), "--since", "2000", "--until", "2000"},
         "changed: Test/Kept at 2000-01-01 00:00:00Z\n"
         "  old:   2000-01-01 01:00:00, from -32767-01-01 00:00:00Z until 32767-12-31 00:00:00Z: +01:00:00 standard "
         "ONE\n"
         "  new:   2000-01-01 01:00:00, from -32767-01-01 00:00:00Z until 32767-12-31 00:00:00Z: +01:00:00 standard "
         "UNO\n",
         "calx-tz: new tree: cannot load zone Test/Cut: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const run_result r = run_tool(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
        EXPECT_TRUE(one_error_line(r.err)) << r.err;
    }
    const run_result document = run_tool({"diff", "--json", "/nowhere", new_tree.path()});
    EXPECT_EQ(document.status, 2);
    EXPECT_EQ(parse(document.out).at("error").get<std::string>().rfind("diff: cannot read the old tree: /nowhere: ", 0),
              0u);
}

// A full disk: whatever the answer, and however far it got, the run fails and says why.
TEST_F(Tool, AnAnswerThatCannotBeWrittenFails) {
    const std::vector<std::string> commands[] = {
        {"--help"},
        {"zones"},
        {"version", "--json"},
        {"dump", "Europe/Berlin"},
        {"transitions", "America/New_York", "--since", "-32767", "--until", "32767"},  // more than one buffer
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const run_result r = run_tool(args, {.out_path = "/dev/full"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "calx-tz: cannot write to standard output: No space left on device\n");
    }
}

// A name far longer than any zone's is no typo of one, and costs no comparisons: compared letter by
// letter with every zone name, this one took seconds.
TEST_F(Tool, AnUnknownNameOfAnyLengthIsAnsweredAtOnce) {
    const std::string name(131000, 'a');  // near the longest argument Linux passes
    const run_result r = run_tool({"info", name, "@0"}, {.cpu_seconds = 1});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "calx-tz: unknown zone \"" + name + "\" (calx-tz zones lists every zone)\n");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizer_shadow_memory = true;
#elif defined(__has_feature)
constexpr bool sanitizer_shadow_memory = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool sanitizer_shadow_memory = false;
#endif

constexpr rlim_t mebibyte = 1 << 20;

// The least address space, in steps of 128 KiB, in which the tool lists every zone. With less, the tool
// cannot start or the library cannot build the whole database.
rlim_t least_address_space_for_the_zones() {
    const std::string every_zone = answered({"zones"}).out;
    for (rlim_t limit = 2 * mebibyte; limit <= 256 * mebibyte; limit += mebibyte / 8) {
        if (run_tool({"zones"}, {.address_space = limit}).out == every_zone) return limit;
    }
    return 0;
}

// Under a memory limit an answer comes whole with exit status 0, or the run fails with exit status 1 and
// one line that says why; what reached standard output is then the start of the answer and the line
// says that it is incomplete. The limits run from the least that lists the zones to 12 MiB more.
TEST_F(Tool, UnderAMemoryLimitAnAnswerIsWholeOrTheRunFails) {
    if (sanitizer_shadow_memory) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
    const rlim_t least = least_address_space_for_the_zones();
    ASSERT_NE(least, 0u);
    const std::vector<std::string> transitions{"transitions", "America/New_York", "--since",
                                               "-32767",      "--until",          "32767"};
    const std::vector<std::string> commands[] = {transitions, {"dump"}, {"dump", "--json"}};
    for (const auto& args : commands) {
        const std::string whole = answered(args).out;
        for (rlim_t limit = least; limit <= least + 12 * mebibyte; limit += mebibyte) {
            SCOPED_TRACE(args[0] + " " + args.back() + " in " + std::to_string(limit / 1024) + " KiB");
            const run_result r = run_tool(args, {.address_space = limit});
            if (r.status == 0) {
                EXPECT_TRUE(r.out == whole) << r.out.size() << " of " << whole.size() << " bytes";
                EXPECT_EQ(r.err, "");
                continue;
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(one_error_line(r.err)) << r.err;
            EXPECT_TRUE(whole.starts_with(r.out)) << r.out.size() << " bytes that do not begin the answer";
            if (!r.out.empty()) {
                EXPECT_NE(r.err.find(" is incomplete"), std::string::npos) << r.err;
            }
        }
    }
    // The answer goes out while it is made: 7 MB of transitions in 4 MiB more than listing the zones.
    const run_result r = run_tool(transitions, {.address_space = least + 4 * mebibyte});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.size(), answered(transitions).out.size());
}

}  // namespace
