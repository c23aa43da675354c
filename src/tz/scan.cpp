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
#include "zoneinfo_tree.h"

namespace calx {

namespace {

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
            if (detail::is_skipped_name(entry->d_name)) continue;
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
