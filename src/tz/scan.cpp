// A database from a zoneinfo tree: its zones, leap seconds and version, and where its zones load from.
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

#include "database.h"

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
std::string get_version(const std::string& dir) {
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

// The database's leap seconds, filled first with the file's when it has none.
std::vector<leap_second> fill_or_take_leap_seconds(tzdb& db, const std::vector<leap_second>& from_file) {
    std::lock_guard<std::mutex> lock(detail::leap_seconds_mutex());
    if (db.leap_seconds.empty()) db.leap_seconds = from_file;
    return db.leap_seconds;
}

// The zones of a database load from its tree and are corrected by its leap seconds, which the first
// file with leap-second records fills when the tree has no list.
class tree_origin final : public detail::zone_origin {
    std::string dir_;
    tzdb* db_;

public:
    tree_origin(std::string dir, tzdb* db) : dir_(std::move(dir)), db_(db) {}
    std::string path_of(const std::string& name) const override {
        std::string path;
        path.reserve(dir_.size() + 1 + name.size());
        return path.append(dir_).append(1, '/').append(name);
    }
    std::vector<leap_second> correcting_leap_seconds(const std::vector<leap_second>& from_file) const override {
        return fill_or_take_leap_seconds(*db_, from_file);
    }
};

// The machine's tree, and the newest database's leap seconds.
class machine_tree_origin final : public detail::zone_origin {
public:
    std::string path_of(const std::string& name) const override { return detail::get_tz_dir() + '/' + name; }
    std::vector<leap_second> correcting_leap_seconds(const std::vector<leap_second>& from_file) const override {
        // The list owns its databases; the late fill is the one change a published database sees.
        return fill_or_take_leap_seconds(const_cast<tzdb&>(get_tzdb_list().front()), from_file);
    }
};

}  // namespace

namespace detail {

const std::string& get_tz_dir() {
    static const std::string tz_dir = discover_tz_dir();
    return tz_dir;
}

std::mutex& leap_seconds_mutex() {
    static std::mutex m;
    return m;
}

const zone_origin& machine_origin() {
    static const machine_tree_origin origin;
    return origin;
}

std::unique_ptr<tzdb> init_tzdb() { return read_tzdb(get_tz_dir()); }

std::unique_ptr<tzdb> read_tzdb(const std::string& root) {
    auto db = std::make_unique<tzdb>();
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
    const auto origin = std::make_shared<const tree_origin>(root, db.get());
    db->zones.reserve(sorted.size());
    for (const std::string* name : sorted) {
        zone_loader::set_origin(db->zones.emplace_back(*name, undocumented{}), origin);
    }
    db->leap_seconds = find_read_and_leap_seconds(root);
    db->version = get_version(root);
    return db;
}

}  // namespace detail

}  // namespace calx
