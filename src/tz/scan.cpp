// A database from a zoneinfo tree: its zones, leap seconds and version, and where its zones load from.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include "database.h"

namespace calx {

namespace {

// Identifies a directory: the scan follows no link back to a directory on its own path, and reads a
// directory under one link at most.
struct dir_id {
    dev_t dev;
    ino_t ino;
    bool operator==(const dir_id& o) const { return dev == o.dev && ino == o.ino; }
    bool operator<(const dir_id& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// A directory still to be read, and the directories on the path that reached it, itself included.
struct pending_dir {
    std::string path;
    std::vector<dir_id> lineage;
};

// The subdirectories one level of the scan finds: at their own place, and through symbolic links.
struct found_dirs {
    std::vector<pending_dir> real;
    std::vector<pending_dir> linked;
};

// What the scan has gathered.
struct scan_state {
    std::size_t name_start;  // where a zone's name begins in its path
    std::vector<std::string> names;
    std::set<dir_id> read_under_a_link;
    detail::tree_fingerprint* fingerprint;
};

[[noreturn]] void throw_unreadable(int error, const std::string& path, const char* what) {
    throw std::system_error(error, std::system_category(), path + ": " + what);
}

// Opens a directory of the tree. Null when it cannot be opened for a cause of its own (it may not be
// read, it has gone), which leaves it out; but the root must open, and a resource failure throws
// wherever it strikes.
DIR* open_dir(const std::string& path, bool is_root) {
    if (detail::before_open != nullptr) detail::before_open(path);
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr && is_root) throw_unreadable(errno, path, "cannot open the zoneinfo directory");
    if (d == nullptr && detail::is_resource_failure(errno)) throw_unreadable(errno, path, "cannot read");
    return d;
}

// Whether the entry is a symbolic link, from readdir's type where the file system gives it.
bool is_link(const dirent& entry, const std::string& path) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_LNK;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Lists the zone names of one directory and finds its subdirectories.
void scan_dir(const pending_dir& dir, bool is_root, scan_state& state, found_dirs& found) {
    DIR* d = open_dir(dir.path, is_root);
    if (d == nullptr) return;
    try {
        // One buffer for the entries' paths: the directory's path and a "/" stay, the name changes.
        std::string path = dir.path + "/";
        const std::size_t dir_size = path.size();
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(d);
            if (entry == nullptr && detail::is_resource_failure(errno))
                throw_unreadable(errno, dir.path, "cannot read");
            if (entry == nullptr) break;
            if (detail::is_skipped_name(entry->d_name)) continue;
            path.resize(dir_size);
            path += entry->d_name;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) {
                if (detail::is_resource_failure(errno)) throw_unreadable(errno, path, "cannot read");
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                state.names.push_back(path.substr(state.name_start));
                if (state.fingerprint != nullptr) state.fingerprint->add(state.names.back(), st);
                continue;
            }
            const dir_id id{st.st_dev, st.st_ino};
            if (std::find(dir.lineage.begin(), dir.lineage.end(), id) != dir.lineage.end()) continue;
            std::vector<dir_id> lineage = dir.lineage;
            lineage.push_back(id);
            (is_link(*entry, path) ? found.linked : found.real).push_back({path, std::move(lineage)});
        }
    } catch (...) {
        ::closedir(d);
        throw;
    }
    ::closedir(d);
}

// The directories of the next level: every real one, and each directory that links lead to under the
// first of them, in the order of the paths; once read under a link, a directory is not read under
// another. So a tree whose links fan out into each other is read once per directory, not once per path.
std::vector<pending_dir> next_level(found_dirs& found, std::set<dir_id>& read_under_a_link) {
    std::sort(found.linked.begin(), found.linked.end(),
              [](const pending_dir& x, const pending_dir& y) { return x.path < y.path; });
    for (pending_dir& dir : found.linked) {
        if (read_under_a_link.insert(dir.lineage.back()).second) found.real.push_back(std::move(dir));
    }
    return std::move(found.real);
}

// The names of every zone below `root`, unsorted.
std::vector<std::string> scan_tree(const std::string& root, detail::tree_fingerprint* fingerprint) {
    scan_state state{root.size() + 1, {}, {}, fingerprint};
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) throw_unreadable(errno, root, "cannot open the zoneinfo directory");
    std::vector<pending_dir> level{{root, {{st.st_dev, st.st_ino}}}};
    for (bool is_root = true; !level.empty(); is_root = false) {
        found_dirs found;
        for (const pending_dir& dir : level) scan_dir(dir, is_root, state, found);
        level = next_level(found, state.read_under_a_link);
    }
    return std::move(state.names);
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

// A version file, and the line of tzdata.zi that names the version, are one short line at the start.
constexpr std::size_t version_line_limit = 256;

constexpr const char* white_space = " \t\n\v\f\r";

// The first word of a text: what lies between its leading white space and the next.
std::string first_word(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(white_space);
    if (begin == std::string_view::npos) return "";
    return std::string(text.substr(begin, text.find_first_of(white_space, begin) - begin));
}

// "2025b" from tzdata.zi's first line "# version 2025b"; nothing from another line.
std::optional<std::string> version_named_by_tzdata_zi(std::string_view head) {
    constexpr std::string_view prefix = "# version ";
    const std::string_view line = head.substr(0, head.find('\n'));
    if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string version = first_word(line.substr(prefix.size()));
    if (version.empty()) return std::nullopt;
    return version;
}

// splitmix64's finaliser: every bit of the input moves every bit of the result.
std::uint64_t mix(std::uint64_t x) noexcept {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9U;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebU;
    return x ^ (x >> 31);
}

}  // namespace

namespace detail {

void tree_fingerprint::add(std::string_view name, const struct stat& status) noexcept {
    std::uint64_t h = 0xcbf29ce484222325U;  // FNV-1a of the name
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
    for (const auto field :
         {static_cast<std::uint64_t>(status.st_size), static_cast<std::uint64_t>(status.st_mtim.tv_sec),
          static_cast<std::uint64_t>(status.st_mtim.tv_nsec), static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino)})
        h = mix(h ^ field);
    // A sum, so that the order in which the files come does not count.
    digest_ += mix(h);
}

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

std::string get_version(const std::string& dir, tree_fingerprint* fingerprint) {
    for (const char* name : {"+VERSION", "version"}) {
        if (const std::optional<data_file> file = read_data_file_head(dir + '/' + name, version_line_limit)) {
            if (fingerprint != nullptr) fingerprint->add(name, file->status);
            return first_word(file->bytes);
        }
    }
    if (const std::optional<data_file> file = read_data_file_head(dir + "/tzdata.zi", version_line_limit)) {
        if (fingerprint != nullptr) fingerprint->add("tzdata.zi", file->status);
        if (std::optional<std::string> version = version_named_by_tzdata_zi(file->bytes)) return *version;
    }
    return "unknown";
}

std::unique_ptr<tzdb> init_tzdb(tree_fingerprint* fingerprint) { return read_tzdb(get_tz_dir(), fingerprint); }

std::unique_ptr<tzdb> read_tzdb(const std::string& root, tree_fingerprint* fingerprint) {
    auto db = std::make_unique<tzdb>();
    std::vector<std::string> names = scan_tree(root, fingerprint);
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
    db->leap_seconds = find_read_and_leap_seconds(root, fingerprint);
    db->version = get_version(root, fingerprint);
    return db;
}

}  // namespace detail

std::unique_ptr<const tzdb> read_tzdb(const std::string& directory) {
    return detail::read_tzdb(detail::without_trailing_slashes(directory));
}

}  // namespace calx
