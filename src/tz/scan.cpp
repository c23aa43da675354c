// Finding the zoneinfo directory from /etc/localtime, listing its zones, and the data's version.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <system_error>
#include <utility>

#include "internal.h"

namespace calx {

namespace {

// The zoneinfo directory named by the /etc/localtime link: the link text up to the first "/" at or
// after "zoneinfo". A relative link text counts from /etc, where the link lives.
std::string discover_tz_dir() {
    const char* const link = "/etc/localtime";
    struct stat st {};
    if (::lstat(link, &st) != 0 || !S_ISLNK(st.st_mode) || st.st_size <= 0)
        throw std::runtime_error("discover_tz_dir failed\n");
    std::string text = detail::read_link_text(link, static_cast<std::size_t>(st.st_size));
    if (text.front() != '/') text.insert(0, "/etc/");
    const std::size_t zoneinfo = text.find("zoneinfo");
    if (zoneinfo == std::string::npos) throw std::runtime_error("discover_tz_dir failed to find zoneinfo\n");
    const std::size_t slash = text.find('/', zoneinfo);
    if (slash == std::string::npos) throw std::runtime_error("discover_tz_dir failed to find '/'\n");
    text.resize(slash);
    return text;
}

// Entries that are not zones: hidden names, the posix copies and the tree's data files.
bool is_skipped(const char* name) {
    if (name[0] == '.') return true;
    if (std::strncmp(name, "posix", 5) == 0) return true;
    static const char* const data_files[] = {
        "Factory",      "iso3166.tab", "right",     "+VERSION",    "version",          "zone.tab",
        "zone1970.tab", "zonenow.tab", "tzdata.zi", "leapseconds", "leap-seconds.list"};
    return std::any_of(std::begin(data_files), std::end(data_files),
                       [name](const char* file) { return name[0] == file[0] && std::strcmp(name, file) == 0; });
}

// Identifies a directory, so that a symbolic link back to one of its own ancestors is not followed.
struct dir_id {
    dev_t dev;
    ino_t ino;
    bool operator==(const dir_id& o) const { return dev == o.dev && ino == o.ino; }
};

// A directory still to be read, and the directories on the path that reached it, itself included.
struct pending_dir {
    std::string path;
    std::vector<dir_id> lineage;
};

// Lists the zone names of one directory into `names` and queues its subdirectories.
void scan_dir(const pending_dir& dir, std::size_t name_start, std::vector<std::string>& names,
              std::deque<pending_dir>& work) {
    DIR* d = ::opendir(dir.path.c_str());
    if (d == nullptr) return;
    try {
        // One buffer for the entries' paths: the directory's path and a "/" stay, the name changes.
        std::string path = dir.path + "/";
        const std::size_t dir_size = path.size();
        while (const dirent* entry = ::readdir(d)) {
            if (is_skipped(entry->d_name)) continue;
            path.resize(dir_size);
            path += entry->d_name;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) continue;
            if (!S_ISDIR(st.st_mode)) {
                names.push_back(path.substr(name_start));
                continue;
            }
            const dir_id id{st.st_dev, st.st_ino};
            if (std::find(dir.lineage.begin(), dir.lineage.end(), id) != dir.lineage.end()) continue;
            std::vector<dir_id> lineage = dir.lineage;
            lineage.push_back(id);
            work.push_back({path, std::move(lineage)});
        }
    } catch (...) {
        ::closedir(d);
        throw;
    }
    ::closedir(d);
}

// The first word of +VERSION, else of version, else "unknown". An empty +VERSION gives "".
std::string get_version() {
    const std::string& dir = detail::get_tz_dir();
    std::ifstream in(dir + "/+VERSION");
    if (!in.good()) {
        in.clear();
        in.open(dir + "/version");
        if (!in.good()) return "unknown";
    }
    std::string word;
    in >> word;
    return word;
}

}  // namespace

namespace detail {

std::string read_link_text(const char* path, std::size_t size) {
    // One byte more than lstat reported: a full buffer means the link may have grown meanwhile.
    std::vector<char> buffer(size + 1);
    for (;;) {
        const ssize_t n = ::readlink(path, buffer.data(), buffer.size());
        if (n <= 0) throw std::system_error(errno, std::system_category(), "readlink() failed");
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

const std::string& get_tz_dir() {
    static const std::string tz_dir = discover_tz_dir();
    return tz_dir;
}

std::unique_ptr<tzdb> init_tzdb() {
    auto db = std::make_unique<tzdb>();
    const std::string& root = get_tz_dir();
    std::deque<pending_dir> work;
    struct stat st {};
    std::vector<dir_id> root_lineage;
    if (::stat(root.c_str(), &st) == 0) root_lineage.push_back({st.st_dev, st.st_ino});
    work.push_back({root, std::move(root_lineage)});
    std::vector<std::string> names;
    while (!work.empty()) {
        const pending_dir dir = std::move(work.front());
        work.pop_front();
        scan_dir(dir, root.size() + 1, names, work);
    }
    // The names are sorted, not the zones, which are made once, in order, at their final place: the
    // order of std::string is that of time_zone, by unsigned bytes.
    std::vector<const std::string*> sorted;
    sorted.reserve(names.size());
    for (const std::string& name : names) sorted.push_back(&name);
    std::sort(sorted.begin(), sorted.end(), [](const std::string* x, const std::string* y) { return *x < *y; });
    db->zones.reserve(sorted.size());
    for (const std::string* name : sorted) db->zones.emplace_back(*name, detail::undocumented{});
    db->leap_seconds = find_read_and_leap_seconds();
    db->version = get_version();
    return db;
}

}  // namespace detail

}  // namespace calx
