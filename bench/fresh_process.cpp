#include "fresh_process.h"

#include <absl/time/time.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "calx/tz.h"
#include "zoneinfo_tree.h"

namespace bench {

namespace {

constexpr std::int64_t first_query_instant = 1700000000;  // 2023-11-14

// Every task finds the tree before its clock starts, so that no timing includes the process's first look
// at /etc/localtime.
const std::string& tree_dir() {
    static const std::string dir = calx::detail::discover_tz_dir();
    return dir;
}

// Breadth-first, one stat per entry that passes the name tests: the floor of the library's first build.
std::vector<std::string> walk_zoneinfo(const std::string& dir) {
    std::vector<std::string> names;
    std::deque<std::string> work{dir};
    while (!work.empty()) {
        const std::string path = std::move(work.front());
        work.pop_front();
        DIR* d = opendir(path.c_str());
        if (!d) continue;
        std::string entry = path + '/';
        const std::size_t prefix = entry.size();
        while (const dirent* e = readdir(d)) {
            if (calx::detail::is_skipped_name(e->d_name)) continue;
            entry.resize(prefix);
            entry += e->d_name;
            struct stat st;
            if (stat(entry.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode))
                work.push_back(entry);
            else
                names.push_back(entry.substr(dir.size() + 1));
        }
        closedir(d);
    }
    return names;
}

struct memory {
    double resident;  // bytes
    double heap;      // bytes handed out by malloc
};

memory memory_now() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    const struct mallinfo2 mi = mallinfo2();
    return {double(resident) * double(sysconf(_SC_PAGESIZE)), double(mi.uordblks + mi.hblkhd)};
}

std::int64_t load_every_calx_zone() {
    std::int64_t failed = 0;
    for (const calx::time_zone& z : calx::get_tzdb().zones) {
        try {
            sink = sink + z.get_info_impl(calx::sys_seconds{calx::seconds{first_query_instant}}).offset.count();
        } catch (const std::exception&) {
            ++failed;
        }
    }
    return failed;
}

std::int64_t load_every_absl_zone(const std::vector<std::string>& names) {
    std::int64_t failed = 0;
    for (const std::string& n : names) {
        absl::TimeZone tz;
        if (!absl::LoadTimeZone(n, &tz)) ++failed;
        sink = sink + tz.At(absl::FromUnixSeconds(first_query_instant)).offset;
    }
    return failed;
}

// Opens each file, reads it whole into one buffer and closes it: the least that loading every zone needs.
std::int64_t read_every_file(const std::string& dir, const std::vector<std::string>& names) {
    std::int64_t bytes = 0;
    std::vector<char> buf(1 << 16);
    for (const std::string& n : names) {
        const int fd = open((dir + '/' + n).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        for (ssize_t r = 0; (r = read(fd, buf.data(), buf.size())) > 0;) bytes += r;
        close(fd);
    }
    return bytes;
}

// The heap and resident size that `load` adds, and the count it returns.
template <class Load>
child_result memory_added_by(Load load) {
    const memory m0 = memory_now();
    const std::int64_t count = load();
    const memory m1 = memory_now();
    return {m1.heap - m0.heap, m1.resident - m0.resident, double(count)};
}

}  // namespace

child_result time_first_tzdb() {
    tree_dir();
    const auto t0 = steady::now();
    const std::size_t n = calx::get_tzdb().zones.size();
    return {seconds_since(t0), 0, double(n)};
}

child_result time_tree_walk() {
    tree_dir();
    const auto t0 = steady::now();
    // The library finds the tree again in its first build, so the floor does too.
    const std::size_t n = walk_zoneinfo(calx::detail::discover_tz_dir()).size();
    return {seconds_since(t0), 0, double(n)};
}

child_result time_calx_load_all() {
    tree_dir();
    calx::get_tzdb();
    const auto t0 = steady::now();
    const std::int64_t failed = load_every_calx_zone();
    return {seconds_since(t0), 0, double(failed)};
}

child_result time_absl_load_all() {
    const std::vector<std::string> names = walk_zoneinfo(tree_dir());
    const auto t0 = steady::now();
    const std::int64_t failed = load_every_absl_zone(names);
    return {seconds_since(t0), 0, double(failed)};
}

child_result time_read_all_files() {
    const std::vector<std::string> names = walk_zoneinfo(tree_dir());
    const auto t0 = steady::now();
    const std::int64_t bytes = read_every_file(tree_dir(), names);
    return {seconds_since(t0), 0, double(bytes)};
}

child_result memory_calx_load_all() {
    tree_dir();
    return memory_added_by(load_every_calx_zone);
}

child_result memory_absl_load_all() {
    const std::vector<std::string> names = walk_zoneinfo(tree_dir());
    return memory_added_by([&] { return load_every_absl_zone(names); });
}

}  // namespace bench
