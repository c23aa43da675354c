// What is installed beside calx-tz: its bash completion, run in bash against the built tool, and its
// manual page, read by groff with every warning on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string tool_dir = std::string(CALX_SOURCE_DIR) + "/tools/calx-tz/";

struct run_result {
    int status;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] with its arguments, standard input closed, and collects what it prints.
run_result run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {-1, "", "pipe failed"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(0);
        if (::dup2(out[1], 1) == 1 && ::dup2(err[1], 2) == 2) ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // What these programs print fits in a pipe's buffer: read one pipe after the other.
    const auto drain = [](int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return text;
    };
    run_result r{-1, drain(out[0]), drain(err[0])};
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

// What bash offers for the last of `words` typed after calx-tz, one candidate a line.
std::string completions(const std::vector<std::string>& words) {
    std::vector<std::string> args{"bash",
                                  "-c",
                                  R"(source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _calx_tz; )"
                                  R"(printf '%s\n' "${COMPREPLY[@]}")",
                                  "bash",
                                  tool_dir + "calx-tz.bash",
                                  CALX_TZ_TOOL};
    args.insert(args.end(), words.begin(), words.end());
    const run_result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

TEST(ToolInstall, BashCompletesSubcommandsOptionsAndZoneNames) {
    if (std::string(CALX_TZ_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
    struct case_ {
        std::vector<std::string> words;
        std::string offered;
    };
    const case_ cases[] = {
        {{""}, "now\ninfo\nlocal\nconvert\ntransitions\nzones\ndump\nleaps\nversion\ndiff\n"},
        {{"--json", "ver"}, "version\n"},
        {{"info", "Europe/Berl"}, "Europe/Berlin\n"},
        {{"info", "Europe/Berlin", "Europe/Berl"}, "\n"},  // an instant follows the zone
        {{"now", "UTC", "Asia/Toky"}, "Asia/Tokyo\n"},
        {{"convert", "2024-07-01T12:00", "--to", "Asia/Kolk"}, "Asia/Kolkata\n"},
        {{"convert", "--choose", ""}, "earliest\nlatest\n"},
        {{"transitions", "--since", "2024", "America/New_Yo"}, "America/New_York\n"},  // past the option's value
        {{"transitions", "UTC", "--"}, "--json\n--help\n--since\n--until\n--format\n"},
        {{"transitions", "--until", ""}, "\n"},                    // a year
        {{"now", "--format", "%F", "Asia/Toky"}, "Asia/Tokyo\n"},  // past the format
        {{"info", "--format", ""}, "\n"},
        {{"diff", "--"}, "--json\n--help\n--since\n--until\n"},
        {{"diff", "/usr/share/zoneinf"}, "/usr/share/zoneinfo\n"},
        {{"diff", "--since", "2025", "/usr/share/zoneinfo", "/usr/share/zoneinf"}, "/usr/share/zoneinfo\n"},
        {{"diff", "/usr/share/zoneinfo", "/usr/share/zoneinfo", "/usr/share/zoneinf"}, "\n"},  // two trees only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.front() + " ... " + c.words.back());
        EXPECT_EQ(completions(c.words), c.offered);
    }
}

TEST(ToolInstall, ManualPageHasNoWarnings) {
    const run_result r = run({"groff", "-man", "-ww", "-z", tool_dir + "calx-tz.1"});
    if (r.status == 127) GTEST_SKIP() << "groff is not installed";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
