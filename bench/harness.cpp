/*
 * Times contenders against each other, in this process or in fresh copies of the program, and
 * prints their ratios as a table. run reads the arguments and calls the suite's workloads in turn,
 * giving each the report that collects its measurements. Contenders take turns in a rotating
 * order, so that a slow spell of the machine does not fall on one alone. A fresh copy enters
 * through run with --child and prints three numbers, which spawn_child reads from a pipe. Failures
 * are thrown, and run turns them into a message and exit status 1.
 */
#include "harness.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace bench {

// Volatile, so the compiler must carry out each store and cannot drop the results that flow into
// it. It is written as sink = sink + x because compound assignment to a volatile is deprecated in
// C++20.
volatile std::int64_t sink;

double seconds_since(steady::time_point t0) { return std::chrono::duration<double>(steady::now() - t0).count(); }

namespace {

// Takes a copy because it sorts. v must not be empty; an even count gives the mean of the middle
// two, so {4, 1, 2, 3} gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

// ---- Timing in one process ----------------------------------------------------------------------------

std::vector<contender_samples> time_interleaved(const std::vector<contender>& contenders, std::size_t chunks,
                                                int reps) {
    // An untimed pass over every chunk, so that first-use work and cold caches do not fall on
    // repetition 0.
    for (const contender& c : contenders)
        for (std::size_t k = 0; k < chunks; ++k) sink = sink + c.run(k);
    const auto n = static_cast<std::size_t>(reps);
    std::vector<contender_samples> out;
    for (const contender& c : contenders) out.push_back({c.name, samples{std::vector<double>(n), 0}});
    std::vector<std::vector<double>> least(contenders.size(), std::vector<double>(chunks, 1e300));
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t k = 0; k < chunks; ++k) {
            for (std::size_t j = 0; j < contenders.size(); ++j) {
                // Rotates who goes first by chunk and repetition: with three contenders, k = 0 and
                // r = 1 run 1, 2, 0. All of them finish chunk k before the next chunk starts, so
                // they meet similar conditions.
                const std::size_t i = (j + k + r) % contenders.size();
                const auto t0 = steady::now();
                sink = sink + contenders[i].run(k);
                const double t = seconds_since(t0);
                out[i].figures.per_rep[r] += t;
                least[i][k] = std::min(least[i][k], t);
            }
        }
    }
    // best adds up each chunk's least time, and these may come from different repetitions. Two
    // chunks taking 3 and 5, then 4 and 2, have per_rep 8 and 6 but best 3 + 2 = 5.
    for (std::size_t i = 0; i < contenders.size(); ++i)
        for (double t : least[i]) out[i].figures.best += t;
    return out;
}

// ---- Fresh processes ----------------------------------------------------------------------------------

namespace {

std::string read_all(int fd) {
    std::string text;
    char buf[256];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// Runs this program again as a fresh process for one task and reads its one line of output.
child_result spawn_child(const char* task) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("cannot make a pipe for child task " + std::string(task));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char self[] = "/proc/self/exe";
    char flag[] = "--child";
    std::string task_arg = task;
    char* argv[] = {self, flag, task_arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed before reading: while it is open, read_all
    // would never see the end of the pipe. Reading in turn comes before waitpid, since a child
    // blocked on a full pipe would not exit.
    close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start a child process for task " + std::string(task));
    const std::string text = read_all(out[0]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    child_result r{};
    std::istringstream in(text);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !(in >> r.first >> r.second >> r.count))
        throw std::runtime_error("child task " + std::string(task) + " failed; it printed \"" + text +
                                 "\", expected three numbers");
    return r;
}

}  // namespace

std::vector<contender_runs> spawn_interleaved(const std::vector<fresh_contender>& contenders, int reps) {
    std::vector<contender_runs> out;
    for (const fresh_contender& c : contenders) out.push_back({c.name, {}});
    for (int r = 0; r < reps; ++r) {
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(r)) % contenders.size();
            out[i].runs.push_back(spawn_child(contenders[i].task));
        }
    }
    return out;
}

std::vector<contender_samples> pick(const std::vector<contender_runs>& results, double child_result::*figure) {
    std::vector<contender_samples> out;
    for (const contender_runs& c : results) {
        samples s;
        for (const child_result& run : c.runs) s.per_rep.push_back(run.*figure);
        // A whole process is not split into chunks, so best is the least single run. There must be
        // at least one.
        s.best = minimum(s.per_rep);
        out.push_back({c.contender, std::move(s)});
    }
    return out;
}

// ---- The table ----------------------------------------------------------------------------------------

namespace {

// Throws when a row names a contender that the measurement lacks.
const samples& samples_of(const measurement& m, std::string_view contender) {
    for (const contender_samples& c : m.contenders)
        if (c.contender == contender) return c.figures;
    std::string names;
    for (const contender_samples& c : m.contenders) names += (names.empty() ? "" : ", ") + c.contender;
    throw std::runtime_error("a row of measurement \"" + m.name + "\" names contender \"" + std::string(contender) +
                             "\"; the measurement has " + names);
}

}  // namespace

void report::add(std::string name, std::vector<contender_samples> contenders, double scale, std::string unit) {
    measurement m{std::move(name), std::move(contenders), scale, std::move(unit)};
    bool has_row = false;
    // Both sides of each matching row are looked up now, so that a misspelled contender stops the
    // run here rather than in print_table, after all the workloads.
    for (const row& r : rows_) {
        if (r.measurement != m.name) continue;
        samples_of(m, r.a);
        samples_of(m, r.b);
        has_row = true;
    }
    if (!has_row) throw std::runtime_error("measurement \"" + m.name + "\" has no row in the table of targets");
    measured_.push_back(std::move(m));
}

namespace {

void print_row(const row& r, const measurement& m) {
    const samples& a = samples_of(m, r.a);
    const samples& b = samples_of(m, r.b);
    std::vector<double> ratios;
    // Pairs the two sides of the same repetition, so that what slows both cancels out: {2, 8}
    // against {4, 16} gives 0.5 twice. Both sides need equally many repetitions.
    for (std::size_t i = 0; i < a.per_rep.size(); ++i) ratios.push_back(a.per_rep[i] / b.per_rep[i]);
    const double med = median(ratios);
    // A limit of 0 marks a row that is not judged, and its last cell stays empty. Otherwise the
    // median must be strictly below the limit.
    const char* met = r.limit == 0 ? "" : med < r.limit ? "yes" : "**no**";
    const char* unit = m.unit.c_str();
    std::printf("| %s | %s / %s | %.3f | %.3f | %.4g %s | %.4g %s | %s | %s |\n", r.title, r.a, r.b, a.best / b.best,
                med, a.best * m.scale, unit, b.best * m.scale, unit, r.target, met);
}

}  // namespace

void report::print_table() const {
    std::printf("\n| Workload | Ratio | min | median | A | B | Target | Met |\n");
    std::printf("|---|---|---:|---:|---:|---:|---|---|\n");
    // Rows keep the order of the table of targets, whatever order the workloads ran in; one
    // without a measurement is left out.
    for (const row& r : rows_)
        for (const measurement& m : measured_)
            if (m.name == r.measurement) print_row(r, m);
    std::printf(
        "\nmin: the ratio of the two sides' least times (each chunk's least over the repetitions, summed);\n"
        "median: the median of the per-repetition ratios. A and B: the least time per operation (or per\n"
        "process, or the memory) of the two sides, for orientation only: on a shared machine they vary\n"
        "from run to run, the ratios much less.\n");
}

// ---- The program --------------------------------------------------------------------------------------

namespace {

// Prints "<first> <second> <count>", the line spawn_child reads.
int run_child(const suite& s, std::string_view task) {
    for (const child_task& t : s.child_tasks) {
        if (t.name != task) continue;
        const child_result r = t.run();
        // 17 significant digits let spawn_child read back exactly the same double.
        std::printf("%.17g %.17g %.17g\n", r.first, r.second, r.count);
        return 0;
    }
    std::string names;
    for (const child_task& t : s.child_tasks) names += std::string(names.empty() ? "" : ", ") + t.name;
    throw std::runtime_error("unknown child task \"" + std::string(task) + "\"; the tasks are " + names);
}

void print_list(const suite& s) {
    std::printf("| Workload | What | Size (quick run) |\n|---|---|---|\n");
    for (const workload& w : s.workloads)
        std::printf("| %s | %s | %zu (%zu) %s |\n", w.id, w.what, w.size, w.quick_size, w.size_unit);
    std::printf("\n| Row | Ratio | Target |\n|---|---|---|\n");
    for (const row& r : s.rows) std::printf("| %s | %s / %s | %s |\n", r.title, r.a, r.b, r.target);
}

int repetitions(const char* text) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // Refuses text without digits, trailing characters as in 5x, and counts out of range. strtol
    // returns LONG_MAX on overflow, which the upper bound catches.
    if (end == text || *end != '\0' || n < 1 || n > 1000)
        throw std::runtime_error("--reps " + std::string(text) + ": expected a count of repetitions from 1 to 1000");
    return static_cast<int>(n);
}

int run_workloads(const suite& s, const options& o) {
    s.introduce(o);
    report measured(s.rows);
    for (const workload& w : s.workloads) w.run(o.quick ? w.quick_size : w.size, o, measured);
    measured.print_table();
    return 0;
}

}  // namespace

int run(int argc, char** argv, const suite& s) {
    const std::string_view program = argv[0];
    const std::string_view name = program.substr(program.rfind('/') + 1);
    try {
        options o;
        for (int i = 1; i < argc; ++i) {
            const std::string_view a = argv[i];
            if (a == "--child" && i + 1 < argc) return run_child(s, argv[i + 1]);
            if (a == "--list") {
                print_list(s);
                return 0;
            }
            if (a == "--quick") {
                o.quick = true;
                // Options apply in order: --quick --reps 5 gives 5 repetitions, while --reps 5
                // --quick gives 3.
                o.reps = 3;
            } else if (a == "--reps" && i + 1 < argc) {
                o.reps = repetitions(argv[++i]);
            } else {
                std::fprintf(stderr, "usage: %s [--quick] [--reps N] | --list | --child TASK\n", argv[0]);
                return 2;
            }
        }
        return run_workloads(s, o);
    } catch (const std::exception& e) {
        // In a child the message goes to stderr, not into the pipe, and the status of 1 tells
        // spawn_child that the task failed.
        std::fprintf(stderr, "%.*s: %s\n", int(name.size()), name.data(), e.what());
        return 1;
    }
}

}  // namespace bench
