// Compares libcalx-tz with Abseil's time zones (cctz) and the C library's localtime_r/mktime on the same
// inputs, drawn from a fixed seed, and prints a markdown table of ratios. The machine is shared, so no
// absolute time is a result: each figure is the ratio of two contenders timed in the same process (or in
// fresh processes started one after the other), interleaved, over several repetitions.
//
//   compare_bench [--quick] [--reps N]   every workload; --quick is a smoke run of a few seconds
//   compare_bench --child TASK           one fresh-process measurement, for the cold-start workloads
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "calx/tz.h"
#include "zoneinfo_tree.h"

// Runs as the parent, which does all the workloads, or as a child, which does one task and prints
// three numbers. The parent builds seeded inputs for the zones both libraries can load, checks the
// contenders' answers against each other, then times them chunk by chunk; for cold start and
// memory it starts itself again and reads the child's line. Either way the figures become samples,
// and add_row turns pairs of them into rows of one shared table printed last. The TZ variable is
// process-wide state, so a zone must be set before any C library query. Contenders refer to the
// caller's inputs, which must outlive the timing.
extern char** environ;

namespace {

using steady = std::chrono::steady_clock;

// Results flow here so that the compiler cannot drop the work that produced them.
volatile std::int64_t sink;

// W1 uses this value as it stands, while W3 and W7 add a small number to it, so each draws its own
// stream and a run can be repeated exactly. Changing it changes every random input.
constexpr std::uint64_t seed = 20240331;
constexpr std::int64_t epoch_1970 = 0;
// An exclusive end: draws stop at epoch_2038 - 1, the last second of 2037.
constexpr std::int64_t epoch_2038 = 2145916800;  // 2038-01-01 00:00:00 UTC

// The zones of W1, W3 and W7, separated by spaces.
const std::string_view common_zones =
    "America/New_York America/Chicago America/Denver America/Los_Angeles America/Anchorage "
    "America/Phoenix America/Toronto America/Vancouver America/Mexico_City America/Sao_Paulo "
    "America/Argentina/Buenos_Aires America/Bogota America/Lima America/Santiago America/Caracas "
    "America/Halifax America/St_Johns Pacific/Honolulu Europe/London Europe/Dublin Europe/Lisbon "
    "Europe/Paris Europe/Berlin Europe/Madrid Europe/Rome Europe/Amsterdam Europe/Zurich "
    "Europe/Stockholm Europe/Warsaw Europe/Athens Europe/Helsinki Europe/Istanbul Europe/Moscow "
    "Europe/Kyiv Africa/Cairo Africa/Johannesburg Africa/Lagos Africa/Nairobi Asia/Jerusalem Asia/Dubai "
    "Asia/Tehran Asia/Karachi Asia/Kolkata Asia/Dhaka Asia/Bangkok Asia/Jakarta Asia/Shanghai "
    "Asia/Hong_Kong Asia/Singapore Asia/Tokyo Asia/Seoul Australia/Perth Australia/Adelaide "
    "Australia/Sydney Pacific/Auckland UTC";

double seconds_since(steady::time_point t0) { return std::chrono::duration<double>(steady::now() - t0).count(); }

// Takes the vector by value because it sorts it, so the caller's repetitions keep their order. The
// vector must not be empty: n = 0 would take the even branch and index before the start. An even
// count averages the middle two, so {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Needs at least one element, since the iterator is dereferenced without a test; repetition counts
// are kept at 1 or more for this.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// ---- Civil time, the common input of every contender --------------------------------------------------

struct civil {
    // Month and day count from 1, as on a calendar; to_tm shifts them to the C library's
    // convention.
    int y, mo, d, h, mi, s;
};

// Counts seconds since 1970 as the wall clock reads them, with no zone applied. For example,
// 1970-01-02 01:00:00 gives 1 * 86400 + 3600 = 90000. It is the inverse of count_to_civil.
std::int64_t civil_to_count(const civil& c) {
    const calx::days dn =
        calx::year_month_day{calx::year{c.y}, calx::month{unsigned(c.mo)}, calx::day{unsigned(c.d)}}.to_days();
    // The day count is widened before the multiplication because W7 needs more than 32 bits:
    // 120530 days * 86400 = 10413792000.
    return std::int64_t{dn.count()} * 86400 + c.h * 3600 + c.mi * 60 + c.s;
}

civil count_to_civil(std::int64_t n) {
    // Rounds the day down rather than towards zero, so the second of the day stays in 0..86399
    // before 1970 too. For n = -1 this is -86400 / 86400 = -1, which leaves 86399, or 23:59:59 on
    // 1969-12-31. Such counts do occur: an instant early in 1970 is a negative local time west of
    // Greenwich.
    const std::int64_t dn = (n >= 0 ? n : n - 86399) / 86400;
    const std::int64_t sod = n - dn * 86400;
    const calx::year_month_day ymd{calx::sys_days{calx::days{static_cast<std::int32_t>(dn)}}};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
            int(sod / 3600), int(sod / 60 % 60),         int(sod % 60)};
}

std::tm to_tm(const civil& c) {
    // Zeroed first, so that the fields not set below do not hold stray values.
    std::tm t{};
    // The C library counts years from 1900 and months from 0, so 2300-01 becomes 400 and 0.
    t.tm_year = c.y - 1900;
    t.tm_mon = c.mo - 1;
    t.tm_mday = c.d;
    t.tm_hour = c.h;
    t.tm_min = c.mi;
    t.tm_sec = c.s;
    // A negative value tells mktime to work out for itself whether daylight saving applies; 0 or 1
    // would impose an answer.
    t.tm_isdst = -1;
    return t;
}

absl::CivilSecond to_absl(const civil& c) { return absl::CivilSecond(c.y, c.mo, c.d, c.h, c.mi, c.s); }

// The C library holds one zone per process; switching reads the zone's file again.
void set_libc_zone(const std::string& name) {
    // The 1 overwrites the zone left by the previous call.
    setenv("TZ", name.c_str(), 1);
    // localtime_r is not required to notice a changed TZ by itself, so the switch is made explicit
    // here.
    tzset();
}

// ---- The zoneinfo tree, walked as the library's scan walks it ----------------------------------------

std::string zoneinfo_dir() { return calx::detail::discover_tz_dir(); }

// Breadth-first, one stat per entry that passes the name tests: the floor of the library's first build.
std::vector<std::string> walk_zoneinfo(const std::string& dir) {
    std::vector<std::string> names;
    // Directories waiting to be read; the front one is taken and subdirectories join at the back,
    // which gives the breadth-first order without recursion.
    std::deque<std::string> work{dir};
    while (!work.empty()) {
        const std::string path = std::move(work.front());
        work.pop_front();
        DIR* d = opendir(path.c_str());
        // A directory that cannot be opened is left out, and the walk goes on with the rest.
        if (!d) continue;
        std::string entry = path + '/';
        // Length of "path/". Each entry name is put after it in the same string, which saves
        // building a new path per entry.
        const std::size_t prefix = entry.size();
        while (const dirent* e = readdir(d)) {
            // readdir also returns "." and "..", and nothing further down filters them, so the
            // walk relies on this test to drop them.
            if (calx::detail::is_skipped_name(e->d_name)) continue;
            entry.resize(prefix);
            entry += e->d_name;
            struct stat st;
            // stat follows symbolic links, so a linked zone is listed under its own name, and a
            // link that leads nowhere is skipped.
            if (stat(entry.c_str(), &st) != 0) continue;
            // Directories keep their full path because they are opened later. Files lose the root
            // and its slash, which leaves a zone name: "<dir>/Europe/Paris" becomes
            // "Europe/Paris".
            if (S_ISDIR(st.st_mode))
                work.push_back(entry);
            else
                names.push_back(entry.substr(dir.size() + 1));
        }
        closedir(d);
    }
    return names;
}

// ---- Fresh-process measurements (run as `compare --child TASK`) --------------------------------------

constexpr std::int64_t first_query_instant = 1700000000;  // 2023-11-14

struct memory {
    double resident;  // bytes
    double heap;      // bytes handed out by malloc
};

// Callers take the difference of two snapshots, one before and one after the work, so what the
// process already held cancels out.
memory memory_now() {
    long pages = 0, resident = 0;
    // The first two numbers of statm are the total and the resident size, both in pages. The total
    // is read only to get past it.
    std::ifstream("/proc/self/statm") >> pages >> resident;
    const struct mallinfo2 mi = mallinfo2();
    // Large blocks that malloc maps directly are not part of uordblks, so hblkhd is added to cover
    // them.
    return {double(resident) * double(sysconf(_SC_PAGESIZE)), double(mi.uordblks + mi.hblkhd)};
}

// Asks every zone in the database one question, because the first query is what loads a zone. The
// call to get_tzdb() is inside, so a caller that has not made it before also measures the building
// of the database.
std::int64_t load_every_calx_zone() {
    std::int64_t failed = 0;
    for (const calx::time_zone& z : calx::get_tzdb().zones) {
        try {
            sink = sink + z.get_info_impl(calx::sys_seconds{calx::seconds{first_query_instant}}).offset.count();
        } catch (const std::exception&) {
            // A zone that cannot be loaded is counted and passed over; the parent reports the
            // count.
            ++failed;
        }
    }
    return failed;
}

std::int64_t load_every_absl_zone(const std::vector<std::string>& names) {
    std::int64_t failed = 0;
    for (const std::string& n : names) {
        absl::TimeZone tz;
        // On failure Abseil leaves UTC in tz, so the query below is still valid and the loop does
        // the same steps for each name.
        if (!absl::LoadTimeZone(n, &tz)) ++failed;
        sink = sink + tz.At(absl::FromUnixSeconds(first_query_instant)).offset;
    }
    return failed;
}

// Opens each file, reads it whole into one buffer and closes it: the least that loading every zone needs.
std::int64_t read_every_file(const std::string& dir, const std::vector<std::string>& names) {
    std::int64_t bytes = 0;
    // One 64 KiB buffer serves all files, so no allocation per file enters the floor. A larger
    // file simply takes more reads.
    std::vector<char> buf(1 << 16);
    for (const std::string& n : names) {
        const int fd = open((dir + '/' + n).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // Stops at 0, the end of the file, or at a negative result, so each file costs at least
        // one read more than its data needs.
        for (ssize_t r = 0; (r = read(fd, buf.data(), buf.size())) > 0;) bytes += r;
        close(fd);
    }
    return bytes;
}

// Prints "<seconds> <bytes> <count>": time, memory added and a count that shows the work was done.
int run_child(std::string_view task) {
    // Found before any task starts its clock. The w5 tasks use this value, while w4-floor searches
    // again inside its timed part.
    const std::string dir = zoneinfo_dir();
    if (task == "w4-calx") {
        // The clock starts before this process first calls get_tzdb(), so the time includes
        // building the database.
        const auto t0 = steady::now();
        const std::size_t n = calx::get_tzdb().zones.size();
        std::printf("%.9f 0 %zu\n", seconds_since(t0), n);
    } else if (task == "w4-floor") {
        const auto t0 = steady::now();
        const std::size_t n = walk_zoneinfo(zoneinfo_dir()).size();
        std::printf("%.9f 0 %zu\n", seconds_since(t0), n);
    } else if (task == "w5-calx") {
        // Builds the database before the clock starts, leaving only the loading of the zones to be
        // timed.
        calx::get_tzdb();
        const auto t0 = steady::now();
        const std::int64_t failed = load_every_calx_zone();
        std::printf("%.9f 0 %lld\n", seconds_since(t0), static_cast<long long>(failed));
    } else if (task == "w5-absl") {
        // The names are gathered before the clock starts, as the walk is not part of what this
        // task measures.
        const std::vector<std::string> names = walk_zoneinfo(dir);
        const auto t0 = steady::now();
        const std::int64_t failed = load_every_absl_zone(names);
        std::printf("%.9f 0 %lld\n", seconds_since(t0), static_cast<long long>(failed));
    } else if (task == "w5-floor") {
        const std::vector<std::string> names = walk_zoneinfo(dir);
        const auto t0 = steady::now();
        const std::int64_t bytes = read_every_file(dir, names);
        std::printf("%.9f 0 %lld\n", seconds_since(t0), static_cast<long long>(bytes));
    } else if (task == "w6-calx") {
        // Taken before the first get_tzdb() here, so the database itself counts towards calx's
        // memory, not just the loaded zones.
        const memory m0 = memory_now();
        const std::int64_t failed = load_every_calx_zone();
        const memory m1 = memory_now();
        // Heap goes first and resident size second. memory_all picks the figures by that position,
        // so the order must match child_result.
        std::printf("%.0f %.0f %lld\n", m1.heap - m0.heap, m1.resident - m0.resident, static_cast<long long>(failed));
    } else if (task == "w6-absl") {
        const std::vector<std::string> names = walk_zoneinfo(dir);
        // Taken after the walk, so the list of names does not count as memory added by loading.
        const memory m0 = memory_now();
        const std::int64_t failed = load_every_absl_zone(names);
        const memory m1 = memory_now();
        std::printf("%.0f %.0f %lld\n", m1.heap - m0.heap, m1.resident - m0.resident, static_cast<long long>(failed));
    } else {
        std::fprintf(stderr, "compare: unknown child task %.*s\n", int(task.size()), task.data());
        // A non-zero status makes spawn_child throw in the parent, so a misspelt task stops the
        // run.
        return 2;
    }
    return 0;
}

struct child_result {
    double first;   // seconds, or heap bytes for the memory tasks
    double second;  // resident bytes for the memory tasks
    double count;
};

// Runs this program again as a fresh process for one task and reads its one line of output.
child_result spawn_child(const char* task) {
    // out[0] is the end the parent reads, and out[1] becomes the child's standard output.
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("compare: pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Names the running binary itself, so the child is the same build wherever it was started
    // from. These are arrays because argv takes pointers to writable characters.
    char self[] = "/proc/self/exe";
    char flag[] = "--child";
    std::string task_arg = task;
    char* argv[] = {self, flag, task_arg.data(), nullptr};
    pid_t pid = 0;
    // The child inherits this process's environment, including TZ as the last C library workload
    // left it.
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own copy of the write end before it reads; otherwise the loop
    // below would never see the end of the data.
    close(out[1]);
    if (rc != 0) throw std::runtime_error("compare: cannot start a child process");
    std::string text;
    char buf[256];
    ssize_t n = 0;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    // Waits only after the pipe has been drained, so a child can never block on a full pipe while
    // the parent waits for it. It also reaps the process.
    waitpid(pid, &status, 0);
    child_result r{};
    std::istringstream in(text);
    // A child that was killed, returned non-zero or printed fewer than three numbers is an error,
    // so no partial result reaches the table.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !(in >> r.first >> r.second >> r.count))
        throw std::runtime_error(std::string("compare: child task ") + task + " failed");
    return r;
}

// ---- Interleaved timing ---------------------------------------------------------------------------------

struct contender {
    const char* name;
    std::function<std::int64_t(std::size_t)> run;  // one chunk of the work; returns a checksum of the results
};

// The times of one contender.
struct samples {
    std::vector<double> per_rep;  // seconds, or bytes, of each repetition
    double best = 0;              // the least each chunk took, summed over the chunks
};

// The work is cut into chunks of a millisecond or less, and every contender runs each chunk right after
// the others, the order rotated, so that a burst of load on the shared machine falls on all of them alike.
// A chunk's least time over the repetitions is its time without interference.
std::vector<samples> time_interleaved(const std::vector<contender>& cs, std::size_t chunks, int reps) {
    // An untimed pass over every chunk, so that first-use costs such as cold caches do not fall
    // into the first repetition.
    for (const contender& c : cs)
        for (std::size_t k = 0; k < chunks; ++k) sink = sink + c.run(k);
    const auto n = static_cast<std::size_t>(reps);
    std::vector<samples> out(cs.size(), samples{std::vector<double>(n), 0});
    // Starts above any real time, so the first measurement always replaces it.
    std::vector<std::vector<double>> least(cs.size(), std::vector<double>(chunks, 1e300));
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t k = 0; k < chunks; ++k) {
            for (std::size_t j = 0; j < cs.size(); ++j) {
                // Visits each contender once per chunk, starting one further along each time. With
                // three contenders the order is 0 1 2 for k + r = 0 and 1 2 0 for k + r = 1, so
                // none always runs right after the same cache state.
                const std::size_t i = (j + k + r) % cs.size();
                const auto t0 = steady::now();
                sink = sink + cs[i].run(k);
                const double t = seconds_since(t0);
                // The whole repetition with any interference in it. The contenders met much the
                // same load, so add_row can divide these figures pairwise.
                out[i].per_rep[r] += t;
                least[i][k] = std::min(least[i][k], t);
            }
        }
    }
    // The least times may come from different repetitions. With chunks of 3 and 5 in one
    // repetition and 4 and 2 in the next, per_rep is 8 and 6, but best is 3 + 2 = 5.
    for (std::size_t i = 0; i < cs.size(); ++i)
        for (double t : least[i]) out[i].best += t;
    return out;
}

// One fresh process per contender and repetition, [contender][repetition], the order rotated.
std::vector<std::vector<child_result>> spawn_interleaved(const std::vector<const char*>& tasks, int reps) {
    std::vector<std::vector<child_result>> out(tasks.size());
    for (int r = 0; r < reps; ++r) {
        for (std::size_t k = 0; k < tasks.size(); ++k) {
            // Repetition 0 of two tasks runs 0 then 1, and repetition 1 runs 1 then 0. spawn_child
            // waits for its child, so two never run at once.
            const std::size_t i = (k + static_cast<std::size_t>(r)) % tasks.size();
            out[i].push_back(spawn_child(tasks[i]));
        }
    }
    return out;
}

// One figure of a contender's child results; the least stands for the run without interference.
samples pick(const std::vector<child_result>& results, double child_result::*figure) {
    samples s;
    // The member pointer selects first or second, so one function serves both time and memory. The
    // order of repetitions is kept, as add_row pairs them by index.
    for (const child_result& c : results) s.per_rep.push_back(c.*figure);
    s.best = minimum(s.per_rep);
    return s;
}

// ---- The table ------------------------------------------------------------------------------------------

struct row {
    std::string workload;
    std::string pair;
    double best_ratio;           // ratio of the two sides' least times
    std::vector<double> ratios;  // one per repetition
    double a, b;                 // least time per operation (ns) or per process (ms), or memory (MiB)
    std::string unit;
    std::string target;
    double limit;  // the target is met when the median ratio is below it; 0: no target
};

// Filled by add_row during the workloads and read once at the end, so rows print in the order they
// were added.
std::vector<row> table;

// Both sides must have the same number of repetitions, since they are paired by index. The scale
// turns a best figure into the unit shown: 1e9 / operations gives ns per operation, so 0.002 s
// over 1,000,000 queries becomes 2 ns. It does not affect the ratios, which compare unscaled
// figures.
void add_row(std::string workload, std::string pair, const samples& a, const samples& b, double scale, std::string unit,
             std::string target, double limit) {
    // The values follow the order of row's members, so adding or moving a member means changing
    // this list. The empty braces are the ratios, filled in below.
    row r{std::move(workload), std::move(pair), a.best / b.best,   {},   a.best * scale,
          b.best * scale,      std::move(unit), std::move(target), limit};
    for (std::size_t i = 0; i < a.per_rep.size(); ++i) r.ratios.push_back(a.per_rep[i] / b.per_rep[i]);
    table.push_back(std::move(r));
}

void print_table() {
    std::printf("\n| Workload | Ratio | min | median | A | B | Target | Met |\n");
    std::printf("|---|---|---:|---:|---:|---:|---|---|\n");
    for (const row& r : table) {
        const double med = median(r.ratios);
        // The test is strict, so a median of exactly 0.5 misses a limit of 0.5. A limit of 0
        // leaves the cell empty.
        const char* met = r.limit == 0 ? "" : med < r.limit ? "yes" : "**no**";
        std::printf("| %s | %s | %.3f | %.3f | %.4g %s | %.4g %s | %s | %s |\n", r.workload.c_str(), r.pair.c_str(),
                    r.best_ratio, med, r.a, r.unit.c_str(), r.b, r.unit.c_str(), r.target.c_str(), met);
    }
    std::printf(
        "\nmin: the ratio of the two sides' least times (each chunk's least over the repetitions, summed);\n"
        "median: the median of the per-repetition ratios. A and B: the least time per operation (or per\n"
        "process, or the memory) of the two sides, for orientation only: on a shared machine they vary\n"
        "from run to run, the ratios much less.\n");
}

// ---- In-process workloads --------------------------------------------------------------------------------

struct zone_set {
    // Parallel vectors: an index stands for the same zone in all three. The calx pointers are
    // borrowed, not owned.
    std::vector<std::string> names;
    std::vector<const calx::time_zone*> calx;
    std::vector<absl::TimeZone> absl;
};

zone_set load_common_zones() {
    zone_set z;
    std::istringstream names{std::string(common_zones)};
    for (std::string n; names >> n;) {
        absl::TimeZone tz;
        const calx::time_zone* cz = nullptr;
        // A name that calx does not know arrives as an exception, unlike Abseil, which returns
        // false; both end in the zone being left out.
        try {
            cz = calx::locate_zone(n);
        } catch (const std::exception&) {
            continue;
        }
        if (!absl::LoadTimeZone(n, &tz)) continue;
        // Added only after both libraries accepted the name, which keeps the vectors the same
        // length and the contenders on the same zones.
        z.names.push_back(n);
        z.calx.push_back(cz);
        z.absl.push_back(tz);
    }
    return z;
}

// Adds up parts of the answer merely so that they are used; the sum has no meaning and cannot be
// compared with another contender's.
std::int64_t calx_utc(const calx::time_zone* z, std::int64_t t) {
    const calx::sys_info i = z->get_info_impl(calx::sys_seconds{calx::seconds{t}});
    return i.offset.count() + static_cast<std::int64_t>(i.abbrev.size()) + i.save.count();
}

// Splits the local time into fields as well, which cctz and localtime_r do as part of every
// answer. That makes this the like-for-like variant behind the W1c row.
std::int64_t calx_utc_civil(const calx::time_zone* z, std::int64_t t) {
    const calx::sys_info i = z->get_info_impl(calx::sys_seconds{calx::seconds{t}});
    const civil c = count_to_civil(t + i.offset.count());
    return c.y + c.mo + c.d + c.h + c.mi + c.s + static_cast<std::int64_t>(i.abbrev.size()) + i.save.count();
}

std::int64_t absl_utc(const absl::TimeZone& z, std::int64_t t) {
    const absl::TimeZone::CivilInfo i = z.At(absl::FromUnixSeconds(t));
    return i.offset + i.zone_abbr[0] + i.is_dst + i.cs.second();
}

std::int64_t libc_utc(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    // Left uninitialised because localtime_r fills it, using whichever zone set_libc_zone chose
    // last.
    std::tm tm;
    localtime_r(&tt, &tm);
    return tm.tm_gmtoff + tm.tm_zone[0] + tm.tm_isdst + tm.tm_sec;
}

// Reads both offsets whatever the kind of answer, so every query costs the same in the checksum.
std::int64_t calx_local(const calx::time_zone* z, std::int64_t l) {
    const calx::local_info i = z->get_info_impl(calx::local_seconds{calx::seconds{l}});
    return i.result + i.first.offset.count() + i.second.offset.count();
}

std::int64_t absl_local(const absl::TimeZone& z, const absl::CivilSecond& c) {
    const absl::TimeZone::TimeInfo i = z.At(c);
    return i.kind + absl::ToUnixSeconds(i.pre) + absl::ToUnixSeconds(i.post);
}

// Takes a copy because mktime normalises its argument in place and would overwrite tm_isdst.
// Working on the original would give later repetitions a different question.
std::int64_t libc_local(std::tm t) { return static_cast<std::int64_t>(std::mktime(&t)); }

struct options {
    bool quick = false;
    // Applies to the in-process workloads; those that start child processes set their own counts.
    int reps = 11;
};

using per_zone_instants = std::vector<std::vector<std::int64_t>>;

// The three UTC contenders over instants grouped by zone; one chunk is one zone.
std::vector<contender> utc_contenders(const zone_set& zs, const per_zone_instants& by_zone) {
    // Callers pick results by position: 0 calx, 1 cctz, 2 libc, 3 calx with fields. A new
    // contender belongs at the end. The lambdas hold references to the caller's zone set and
    // instants, not copies.
    return {
        {"calx",
         [&](std::size_t z) {
             std::int64_t s = 0;
             for (std::int64_t t : by_zone[z]) s += calx_utc(zs.calx[z], t);
             return s;
         }},
        {"cctz",
         [&](std::size_t z) {
             std::int64_t s = 0;
             for (std::int64_t t : by_zone[z]) s += absl_utc(zs.absl[z], t);
             return s;
         }},
        {"libc",
         [&](std::size_t z) {
             // The switch happens inside the timed chunk, so its cost is spread over the zone's
             // queries, about 20000 of them in a full W1 run.
             set_libc_zone(zs.names[z]);
             std::int64_t s = 0;
             for (std::int64_t t : by_zone[z]) s += libc_utc(t);
             return s;
         }},
        {"calx+civil",
         [&](std::size_t z) {
             std::int64_t s = 0;
             for (std::int64_t t : by_zone[z]) s += calx_utc_civil(zs.calx[z], t);
             return s;
         }},
    };
}

// Counts the instants on which the three disagree about the offset, the abbreviation or daylight saving.
std::int64_t check_utc(const zone_set& zs, const per_zone_instants& by_zone) {
    std::int64_t differing = 0;
    for (std::size_t z = 0; z < zs.names.size(); ++z) {
        // Must come before the zone's instants, as localtime_r has no zone argument.
        set_libc_zone(zs.names[z]);
        for (std::int64_t t : by_zone[z]) {
            const calx::sys_info c = zs.calx[z]->get_info_impl(calx::sys_seconds{calx::seconds{t}});
            const absl::TimeZone::CivilInfo a = zs.absl[z].At(absl::FromUnixSeconds(t));
            const std::time_t tt = static_cast<std::time_t>(t);
            std::tm tm;
            localtime_r(&tt, &tm);
            // calx gives the daylight saving as a duration and cctz as a flag, so only zero or
            // non-zero is compared. The C library contributes its offset and abbreviation. An
            // instant counts once, however many of the tests it fails.
            if (c.offset.count() != a.offset || c.abbrev != a.zone_abbr || (c.save.count() != 0) != a.is_dst ||
                c.offset.count() != tm.tm_gmtoff || c.abbrev != tm.tm_zone)
                ++differing;
        }
    }
    return differing;
}

// W1: (zone, instant) pairs, instants uniform in 1970-2037. Grouped by zone for all three, since the C
// library takes one zone at a time; the two libraries that can are also timed in the pairs' own order.
void utc_random(const zone_set& zs, const options& o) {
    // An average, because the zone of each pair is random; one zone may get somewhat more and
    // another fewer.
    const std::size_t per_zone = o.quick ? 500 : 20000;
    std::mt19937_64 rng(seed);
    // Both bounds of this distribution are inclusive, hence the - 1.
    std::uniform_int_distribution<std::int64_t> instant(epoch_1970, epoch_2038 - 1);
    std::uniform_int_distribution<std::size_t> zone(0, zs.names.size() - 1);
    std::vector<std::pair<std::size_t, std::int64_t>> pairs(per_zone * zs.names.size());
    // Braces evaluate from left to right, so the zone is always drawn before the instant and the
    // sequence stays reproducible. Function arguments would not promise that order.
    for (auto& p : pairs) p = {zone(rng), instant(rng)};
    per_zone_instants by_zone(zs.names.size());
    for (const auto& p : pairs) by_zone[p.first].push_back(p.second);

    std::printf("W1 answers checked: %zu, differing between the three: %lld\n", pairs.size(),
                static_cast<long long>(check_utc(zs, by_zone)));
    const auto t = time_interleaved(utc_contenders(zs, by_zone), zs.names.size(), o.reps);
    // best covers all pairs, so dividing by their number gives the time per query even though the
    // chunks differ in size.
    const double ns = 1e9 / double(pairs.size());
    add_row("W1 UTC→local, random, per zone", "calx / cctz", t[0], t[1], ns, "ns", "< 1.0 (aim < 0.67)", 1.0);
    add_row("W1 UTC→local, random, per zone", "calx / libc", t[0], t[2], ns, "ns", "< 0.5", 0.5);
    add_row("W1c same, calx also splits local time into fields", "calx+civil / cctz", t[3], t[1], ns, "ns", "< 1.0",
            1.0);

    // The division leaves no remainder, as pairs holds per_zone * zones entries, so each chunk has
    // exactly per_zone of them and none is dropped.
    const std::size_t chunks = zs.names.size(), chunk = pairs.size() / chunks;
    // Takes the pairs in the order drawn, so nearly every query goes to another zone and the
    // libraries cannot profit from staying in one.
    const std::vector<contender> mixed = {
        {"calx",
         [&](std::size_t k) {
             std::int64_t s = 0;
             for (std::size_t i = k * chunk; i < (k + 1) * chunk; ++i)
                 s += calx_utc(zs.calx[pairs[i].first], pairs[i].second);
             return s;
         }},
        {"cctz",
         [&](std::size_t k) {
             std::int64_t s = 0;
             for (std::size_t i = k * chunk; i < (k + 1) * chunk; ++i)
                 s += absl_utc(zs.absl[pairs[i].first], pairs[i].second);
             return s;
         }},
    };
    const auto m = time_interleaved(mixed, chunks, o.reps);
    add_row("W1m UTC→local, random, zones mixed", "calx / cctz", m[0], m[1], 1e9 / double(chunks * chunk), "ns",
            "< 1.0", 1.0);
}

// W2: every hour of 2024 in one zone, in order; one chunk is one pass through the year.
void utc_sequential(const zone_set& zs, const options& o) {
    const std::string name = "America/New_York";
    const auto found = std::find(zs.names.begin(), zs.names.end(), name);
    // Without this zone the workload adds no rows and the run goes on.
    if (found == zs.names.end()) return;
    const std::size_t z = static_cast<std::size_t>(found - zs.names.begin());
    // The span is 31622400 s, or 8784 hours, as 2024 is a leap year. The end is exclusive.
    const std::int64_t begin = 1704067200, end = 1735689600;  // 2024-01-01, 2025-01-01
    const std::size_t passes = o.quick ? 2 : 40;
    // Set once, outside the timing, so unlike in W1 the C library pays nothing here for switching
    // zones.
    set_libc_zone(name);
    auto year = [&](auto&& query) {
        // The query is captured by value because the argument is a temporary that is gone when the
        // contender runs. The chunk number is ignored, since each chunk is the same pass.
        return [&, query](std::size_t) {
            std::int64_t s = 0;
            for (std::int64_t t = begin; t < end; t += 3600) s += query(t);
            return s;
        };
    };
    const std::vector<contender> cs = {
        {"calx", year([&](std::int64_t t) { return calx_utc(zs.calx[z], t); })},
        {"cctz", year([&](std::int64_t t) { return absl_utc(zs.absl[z], t); })},
        {"libc", year([&](std::int64_t t) { return libc_utc(t); })},
    };
    const auto t = time_interleaved(cs, passes, o.reps);
    // A full run makes 40 * 8784 = 351360 queries per contender and repetition.
    const double ns = 1e9 / (double(passes) * double((end - begin) / 3600));
    add_row("W2 UTC→local, hourly through 2024, New York", "calx / cctz", t[0], t[1], ns, "ns", "< 1.0", 1.0);
    add_row("W2 UTC→local, hourly through 2024, New York", "calx / libc", t[0], t[2], ns, "ns", "< 0.5", 0.5);
}

struct local_inputs {
    // The four forms hold the same times at the same [zone][index]. They are prepared in advance
    // so that no contender pays for conversion unless that is what it measures.
    std::vector<std::vector<civil>> fields;  // per zone
    std::vector<std::vector<std::int64_t>> counts;
    std::vector<std::vector<absl::CivilSecond>> absl;
    std::vector<std::vector<std::tm>> tms;
    std::size_t total = 0;
};

// Half uniform in [from, to), half within two hours of a transition's wall-clock jump, so that gaps and
// overlaps are common. The transitions are found with Abseil's transition enumeration, outside the timing.
local_inputs make_local_inputs(const zone_set& zs, std::size_t per_zone, std::int64_t from, std::int64_t to,
                               std::uint64_t salt) {
    // The salt gives each caller its own inputs from the one seed: W3 passes 3 and W7 passes 11.
    std::mt19937_64 rng(seed + salt);
    std::uniform_int_distribution<std::int64_t> instant(from, to - 1);
    std::uniform_int_distribution<std::int64_t> near(-7200, 7200);
    local_inputs in;
    in.fields.resize(zs.names.size());
    for (std::size_t z = 0; z < zs.names.size(); ++z) {
        for (std::size_t k = 0; k < per_zone; ++k) {
            const std::int64_t t = instant(rng);
            // The wall-clock reading at t. Drawing the instant first means this time really occurs
            // in the zone, before any move towards a transition.
            std::int64_t local = t + zs.absl[z].At(absl::FromUnixSeconds(t)).offset;
            absl::TimeZone::CivilTransition tr;
            // Odd k aim at the next transition. If there is none, or it lies at or beyond the end
            // of the range, the uniform time stays. The order of the tests matters: tr is filled
            // only when NextTransition returns true.
            if (k % 2 && zs.absl[z].NextTransition(absl::FromUnixSeconds(t), &tr) &&
                zs.absl[z].At(tr.from).trans < absl::FromUnixSeconds(to))
                local = civil_to_count({int(tr.from.year()), tr.from.month(), tr.from.day(), tr.from.hour(),
                                        tr.from.minute(), tr.from.second()}) +
                        near(rng);
            in.fields[z].push_back(count_to_civil(local));
        }
    }
    for (const auto& zone_fields : in.fields) {
        // Starts a new list per zone, even for one without times, so the indices stay in step with
        // the zone set.
        in.counts.emplace_back();
        in.absl.emplace_back();
        in.tms.emplace_back();
        for (const civil& c : zone_fields) {
            // The other three forms are all derived from the same fields, so every contender is
            // asked about the same second.
            in.counts.back().push_back(civil_to_count(c));
            in.absl.back().push_back(to_absl(c));
            in.tms.back().push_back(to_tm(c));
            ++in.total;
        }
    }
    return in;
}

// Compares calx's answer with Abseil's: the kind, and the instants each names.
bool same_local_answer(const calx::local_info& c, const absl::TimeZone::TimeInfo& a, std::int64_t l) {
    // An instant is the local time minus the offset, so calx's offsets can be checked against
    // Abseil's instants.
    const std::int64_t pre = absl::ToUnixSeconds(a.pre), post = absl::ToUnixSeconds(a.post);
    switch (c.result) {
        case calx::local_info::unique:
            return a.kind == absl::TimeZone::TimeInfo::UNIQUE && pre == l - c.first.offset.count();
        // In a gap, Abseil's pre uses the offset before the jump and post the one after. New
        // York's 02:30 on 2024-03-10 gives 07:30 UTC with -5 h and 06:30 UTC with -4 h, and the
        // jump itself, at 07:00 UTC, must match the end of calx's first period.
        case calx::local_info::nonexistent:
            return a.kind == absl::TimeZone::TimeInfo::SKIPPED &&
                   absl::ToUnixSeconds(a.trans) == c.first.end.time_since_epoch().count() &&
                   pre == l - c.first.offset.count() && post == l - c.second.offset.count();
        // In an overlap, both readings are real: 01:30 on 2024-11-03 in New York is 05:30 UTC with
        // -4 h and 06:30 UTC with -5 h. The earlier reading must be calx's first.
        case calx::local_info::ambiguous:
            return a.kind == absl::TimeZone::TimeInfo::REPEATED && pre == l - c.first.offset.count() &&
                   post == l - c.second.offset.count();
    }
    // Reached only if result is none of the three kinds, which counts as a disagreement.
    return false;
}

struct local_check {
    // The first three add up to the number of times checked; differing is counted separately and
    // overlaps them.
    std::int64_t unique = 0, gaps = 0, overlaps = 0, differing = 0;
};

local_check check_local(const zone_set& zs, const local_inputs& in) {
    local_check k;
    for (std::size_t z = 0; z < zs.names.size(); ++z) {
        for (std::size_t i = 0; i < in.counts[z].size(); ++i) {
            const std::int64_t l = in.counts[z][i];
            const calx::local_info c = zs.calx[z]->get_info_impl(calx::local_seconds{calx::seconds{l}});
            if (c.result == calx::local_info::nonexistent)
                ++k.gaps;
            else if (c.result == calx::local_info::ambiguous)
                ++k.overlaps;
            else
                ++k.unique;
            if (!same_local_answer(c, zs.absl[z].At(in.absl[z][i]), l)) ++k.differing;
        }
    }
    return k;
}

void print_local_check(const char* workload, const local_inputs& in, const local_check& k) {
    std::printf("%s answers checked: %zu (unique %lld, in a gap %lld, in an overlap %lld), differing from cctz: %lld\n",
                workload, in.total, static_cast<long long>(k.unique), static_cast<long long>(k.gaps),
                static_cast<long long>(k.overlaps), static_cast<long long>(k.differing));
}

// The local contenders, each on its own form of the same wall-clock times; one chunk is one zone.
std::vector<contender> local_contenders(const zone_set& zs, const local_inputs& in) {
    // The same positions as in utc_contenders, on which the callers rely in the same way.
    return {
        {"calx",
         [&](std::size_t z) {
             std::int64_t s = 0;
             for (std::int64_t l : in.counts[z]) s += calx_local(zs.calx[z], l);
             return s;
         }},
        {"cctz",
         [&](std::size_t z) {
             std::int64_t s = 0;
             for (const absl::CivilSecond& c : in.absl[z]) s += absl_local(zs.absl[z], c);
             return s;
         }},
        {"libc",
         [&](std::size_t z) {
             set_libc_zone(zs.names[z]);
             std::int64_t s = 0;
             for (const std::tm& t : in.tms[z]) s += libc_local(t);
             return s;
         }},
        {"calx+civil",
         [&](std::size_t z) {
             // Builds the count from the fields inside the timed chunk, whereas the first
             // contender gets it ready-made. The difference is the price of the calendar
             // arithmetic.
             std::int64_t s = 0;
             for (const civil& c : in.fields[z]) s += calx_local(zs.calx[z], civil_to_count(c));
             return s;
         }},
    };
}

// W3: random wall-clock times, many of them in gaps and overlaps.
void local_random(const zone_set& zs, const options& o) {
    const local_inputs in = make_local_inputs(zs, o.quick ? 500 : 10000, epoch_1970, epoch_2038, 3);
    // Checking comes before timing and lies outside it. A disagreement is printed but does not
    // stop the run.
    print_local_check("W3", in, check_local(zs, in));
    const auto t = time_interleaved(local_contenders(zs, in), zs.names.size(), o.reps);
    const double ns = 1e9 / double(in.total);
    add_row("W3 local→UTC, random, gaps and overlaps", "calx / cctz", t[0], t[1], ns, "ns", "< 1.0 (aim < 0.67)", 1.0);
    add_row("W3 local→UTC, random, gaps and overlaps", "calx / libc", t[0], t[2], ns, "ns", "< 0.5", 0.5);
    add_row("W3c same, calx also builds the count from fields", "calx+civil / cctz", t[3], t[1], ns, "ns", "< 1.0",
            1.0);
}

// W7: both queries in the year 2300, past every stored transition, where the footer rule answers.
void far_future(const zone_set& zs, const options& o) {
    // The span is 365 days, as 2300 is not a leap year. Both values need 64 bits.
    const std::int64_t from = 10413792000, to = 10445328000;  // 2300-01-01, 2301-01-01
    const std::size_t per_zone = o.quick ? 200 : 5000;
    std::mt19937_64 rng(seed + 7);
    std::uniform_int_distribution<std::int64_t> instant(from, to - 1);
    per_zone_instants by_zone(zs.names.size());
    // Unlike W1, every zone gets exactly per_zone instants, so total is a plain product.
    for (auto& instants : by_zone)
        for (std::size_t k = 0; k < per_zone; ++k) instants.push_back(instant(rng));
    const std::size_t total = per_zone * zs.names.size();
    std::printf("W7 UTC answers checked: %zu, differing between the three: %lld\n", total,
                static_cast<long long>(check_utc(zs, by_zone)));
    const local_inputs in = make_local_inputs(zs, per_zone, from, to, 11);
    print_local_check("W7 local", in, check_local(zs, in));

    const auto t = time_interleaved(utc_contenders(zs, by_zone), zs.names.size(), o.reps);
    const double ns = 1e9 / double(total);
    // A limit of 0 shows the ratio without judging it.
    add_row("W7 UTC→local in 2300", "calx / cctz", t[0], t[1], ns, "ns", "none set", 0);
    add_row("W7 UTC→local in 2300", "calx / libc", t[0], t[2], ns, "ns", "< 0.5", 0.5);
    const auto l = time_interleaved(local_contenders(zs, in), zs.names.size(), o.reps);
    const double lns = 1e9 / double(in.total);
    add_row("W7 local→UTC in 2300", "calx / cctz", l[0], l[1], lns, "ns", "none set", 0);
    add_row("W7 local→UTC in 2300", "calx / libc", l[0], l[2], lns, "ns", "< 0.5", 0.5);
}

// ---- Fresh-process workloads ------------------------------------------------------------------------------

void cold_start(const options& o) {
    const auto c = spawn_interleaved({"w4-calx", "w4-floor"}, o.quick ? 2 : 15);
    // The counts come from the first repetition of each side, and let the reader see that both
    // listed a similar number of zones.
    std::printf("W4 zones listed: calx %.0f, the plain walk %.0f\n", c[0][0].count, c[1][0].count);
    add_row("W4 first get_tzdb(), fresh process", "calx / walk+stat floor", pick(c[0], &child_result::first),
            pick(c[1], &child_result::first), 1e3, "ms", "< 1.3", 1.3);
}

void load_all(const options& o) {
    const auto c = spawn_interleaved({"w5-calx", "w5-absl", "w5-floor"}, o.quick ? 1 : 11);
    std::printf("W5 zones that failed to load: calx %.0f, cctz %.0f; bytes read by the floor: %.0f\n", c[0][0].count,
                c[1][0].count, c[2][0].count);
    // The same calx samples serve both rows, so the two ratios share their numerator.
    const samples calx = pick(c[0], &child_result::first);
    add_row("W5 load every zone (first query), fresh process", "calx / cctz", calx, pick(c[1], &child_result::first),
            1e3, "ms", "< 1.0", 1.0);
    add_row("W5 load every zone (first query), fresh process", "calx / read-files floor", calx,
            pick(c[2], &child_result::first), 1e3, "ms", "< 2.0", 2.0);
}

void memory_all(const options& o) {
    const auto c = spawn_interleaved({"w6-calx", "w6-absl"}, o.quick ? 1 : 3);
    const double mib = 1.0 / (1024 * 1024);
    // Here second is the resident size and first the heap, following the order in which the memory
    // tasks print them.
    add_row("W6 resident size added by loading every zone", "calx / cctz", pick(c[0], &child_result::second),
            pick(c[1], &child_result::second), mib, "MiB", "< 1.0", 1.0);
    add_row("W6 heap in use added by loading every zone", "calx / cctz", pick(c[0], &child_result::first),
            pick(c[1], &child_result::first), mib, "MiB", "< 1.0", 1.0);
}

int run_all(const options& o) {
    std::printf("libcalx-tz against Abseil %s time zones (cctz) and the C library; %d repetitions%s\n", "20220623",
                o.reps, o.quick ? ", quick smoke run" : "");
    // Must live until the last in-process workload is done, since the contenders refer to it.
    const zone_set zs = load_common_zones();
    // One query each makes calx load these zones before anything is checked or timed;
    // load_common_zones has already loaded them in Abseil.
    for (std::size_t z = 0; z < zs.names.size(); ++z) calx_utc(zs.calx[z], 0);
    std::printf("zones in W1/W3/W7: %zu; zoneinfo: %s; zones in the database: %zu\n", zs.names.size(),
                zoneinfo_dir().c_str(), calx::get_tzdb().zones.size());
    // The order of these calls is the order of the rows in the table.
    utc_random(zs, o);
    utc_sequential(zs, o);
    local_random(zs, o);
    far_future(zs, o);
    cold_start(o);
    load_all(o);
    memory_all(o);
    print_table();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        options o;
        for (int i = 1; i < argc; ++i) {
            const std::string_view a = argv[i];
            // Takes effect at once, so arguments after the task are ignored and the child runs
            // none of the parent's workloads.
            if (a == "--child" && i + 1 < argc) return run_child(argv[i + 1]);
            if (a == "--quick") {
                o.quick = true;
                // Options apply from left to right: a later --reps replaces this 3, while an
                // earlier one is overwritten by it.
                o.reps = 3;
            } else if (a == "--reps" && i + 1 < argc) {
                // atoi gives 0 for text that is not a number, and max raises that to 1, so median
                // and minimum always have a figure to work on.
                o.reps = std::max(1, std::atoi(argv[++i]));
            } else {
                std::fprintf(stderr, "usage: %s [--quick] [--reps N]\n", argv[0]);
                return 2;
            }
        }
        return run_all(o);
    } catch (const std::exception& e) {
        // Errors from anywhere in the run end here with status 1. In a child, that status is what
        // makes the parent's spawn_child throw in turn.
        std::fprintf(stderr, "compare: %s\n", e.what());
        return 1;
    }
}
