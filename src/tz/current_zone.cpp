// Which zone the machine is configured to use, read afresh from the system's configuration each call.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "database.h"

namespace calx {

namespace {

// Configuration files are a few short lines; a longer one is not one.
constexpr std::size_t config_file_limit = 64 * 1024;
// zone1970.tab and zone.tab are some twenty kilobytes.
constexpr std::size_t zone_table_limit = 1024 * 1024;

// A symbolic link with a text, the form in which /etc/localtime and /etc/TZ name a zone.
std::optional<std::size_t> link_size(const char* path) {
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode) || st.st_size <= 0) return std::nullopt;
    return static_cast<std::size_t>(st.st_size);
}

// The path with every symbolic link, "." and ".." resolved. Throws std::system_error "realpath() failed".
std::string resolve(const char* path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path, nullptr), &std::free);
    if (!resolved) throw std::system_error(errno, std::system_category(), "realpath() failed");
    return resolved.get();
}

// Whether names are taken from the fully resolved path: not when it ends in the posix copies of the
// tree or in posixrules, whose names are not zones.
bool sniff_realpath(const char* path) {
    const std::string resolved = resolve(path);
    return detail::extract_tz_name(resolved).compare(0, 5, "posix") != 0;
}

// The text of the link at `path` that leads through a zoneinfo directory, from the link on as far as the
// chain of links goes; the link's own text when none does.
std::string link_text_through_zoneinfo(const char* path, std::size_t size) {
    std::string why;
    if (std::optional<std::string> text = detail::first_zoneinfo_link_text(path, why)) return *text;
    return detail::read_link_text(path, size);
}

// Zones whose files a copy of /etc/localtime never stands for.
bool is_never_the_machine_zone(const std::string& name) {
    return name == "localtime" || name == "posixrules" || name == "Factory";
}

// Whether stat found a regular file of `size` bytes at `path`; a resource failure throws.
bool is_regular_file_of_size(const std::string& path, std::size_t size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (detail::is_resource_failure(errno))
            throw std::system_error(errno, std::system_category(), path + ": cannot read");
        return false;
    }
    return S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == size;
}

// The zones of `db` whose files hold exactly `bytes`. Only files of the same size are read.
std::vector<const time_zone*> zones_with_bytes(const tzdb& db, const std::string& bytes) {
    std::vector<const time_zone*> found;
    for (const time_zone& zone : db.zones) {
        if (is_never_the_machine_zone(zone.name())) continue;
        const std::string path = detail::origin_of(zone).path_of(zone.name());
        if (!is_regular_file_of_size(path, bytes.size())) continue;
        const std::optional<detail::data_file> file =
            detail::read_data_file(path, detail::max_tzif_size, "a zone file");
        if (file && file->bytes == bytes) found.push_back(&zone);
    }
    return found;
}

std::set<std::string> names_in_zone_table_file(const std::string& path) {
    const std::optional<detail::data_file> file = detail::read_data_file(path, zone_table_limit, "a zone table");
    if (!file) return {};
    const std::vector<std::string> names = detail::names_in_zone_table(file->bytes);
    return {names.begin(), names.end()};
}

// Among zones with the same bytes: one that zone1970.tab lists, then one that zone.tab lists, then the
// shortest name, then the first in byte order.
const time_zone* preferred(const std::vector<const time_zone*>& zones) {
    if (zones.size() < 2) return zones.empty() ? nullptr : zones.front();
    const detail::zone_origin& tree = detail::origin_of(*zones.front());
    const std::set<std::string> in_zone1970 = names_in_zone_table_file(tree.path_of("zone1970.tab"));
    const std::set<std::string> in_zone_tab = names_in_zone_table_file(tree.path_of("zone.tab"));
    const auto rank = [&](const time_zone* zone) {
        const std::string& name = zone->name();
        return std::make_tuple(in_zone1970.count(name) == 0, in_zone_tab.count(name) == 0, name.size(), name);
    };
    return *std::min_element(zones.begin(), zones.end(),
                             [&](const time_zone* x, const time_zone* y) { return rank(x) < rank(y); });
}

// What a copy of a zone file matched in one database, so that a later call with the same bytes reads no
// candidate again. The database is known by the origin its zones share, which lives as long as they do.
struct copy_match {
    std::weak_ptr<const detail::zone_origin> database;
    std::string bytes;
    std::string zone;  // empty when none matched
};

// A few copies are remembered: /etc/localtime changes seldom.
constexpr std::size_t remembered_copies = 8;

// The zone of `db` whose file holds exactly `bytes`, as `preferred` chooses; null when none does.
const time_zone* zone_with_bytes(const tzdb& db, const std::string& bytes) {
    if (db.zones.empty()) return nullptr;
    const std::shared_ptr<const detail::zone_origin>& database = detail::zone_loader::origin(db.zones.front());
    if (!database) return preferred(zones_with_bytes(db, bytes));
    static std::mutex mutex;
    static std::vector<copy_match> remembered;
    const std::lock_guard<std::mutex> lock(mutex);
    remembered.erase(
        std::remove_if(remembered.begin(), remembered.end(), [](const copy_match& m) { return m.database.expired(); }),
        remembered.end());
    const auto same = std::find_if(remembered.begin(), remembered.end(), [&](const copy_match& m) {
        return m.database.lock() == database && m.bytes == bytes;
    });
    if (same != remembered.end()) return same->zone.empty() ? nullptr : detail::find_zone(db, same->zone);
    const time_zone* zone = preferred(zones_with_bytes(db, bytes));
    if (remembered.size() == remembered_copies) remembered.erase(remembered.begin());
    remembered.push_back({database, bytes, zone != nullptr ? zone->name() : std::string()});
    return zone;
}

// The zone named `name`, or the one a posix/ or right/ copy of the tree names after its prefix; null
// when neither is a zone of `db`.
const time_zone* zone_named(const tzdb& db, std::string_view name) {
    if (const time_zone* zone = detail::find_zone(db, name)) return zone;
    for (const std::string_view prefix : {"posix/", "right/"}) {
        if (name.substr(0, prefix.size()) == prefix) return detail::find_zone(db, name.substr(prefix.size()));
    }
    return nullptr;
}

// Source 1: /etc/localtime as a symbolic link. A name that is no zone may still lead to one: the posix/
// and right/ copies of the tree are named after their zone, and a file such as posixrules has the bytes
// of the zone it stands for.
const time_zone* zone_from_localtime(const tzdb& db, std::size_t size) {
    const char* const link = "/etc/localtime";
    static const bool use_realpath = sniff_realpath(link);
    const std::string path = use_realpath ? resolve(link) : link_text_through_zoneinfo(link, size);
    const std::string_view name = detail::extract_tz_name(path);
    if (const time_zone* zone = zone_named(db, name)) return zone;
    if (const std::optional<detail::data_file> file =
            detail::read_data_file(path, detail::max_tzif_size, "a zone file")) {
        if (const time_zone* zone = zone_with_bytes(db, file->bytes)) return zone;
    }
    return db.locate_zone(name);
}

// Sources 3 to 6: a file whose content names the zone, or nothing when the file is missing or
// names none.
template <class Parser>
std::optional<std::string> name_in_file(const char* path, Parser parse) {
    const std::optional<detail::data_file> file =
        detail::read_data_file(path, config_file_limit, "a configuration file");
    if (!file) return std::nullopt;
    std::istringstream in(file->bytes);
    return parse(in);
}

[[noreturn]] void throw_no_source(const std::string& localtime) {
    throw std::runtime_error(
        "Could not get current timezone: none of /etc/TZ, /etc/timezone, /var/db/zoneinfo, /etc/sysconfig/clock and "
        "/etc/config/system names a zone, and /etc/localtime " +
        localtime);
}

bool reads_as_zone_file(const std::string& bytes, const std::string& path) {
    detail::tzif_input in = detail::tzif_input::copy_of(bytes, path);
    try {
        detail::read_tzif(in, {"current_zone", 0, "v == v2"});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The last resort: /etc/localtime as a copy of a zone file of the database.
const time_zone* zone_of_localtime_copy(const tzdb& db) {
    const std::string path = "/etc/localtime";
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw_no_source(errno == ENOENT ? "does not exist" : "cannot be examined");
    if (S_ISLNK(st.st_mode)) throw_no_source("is an empty symbolic link");
    if (!S_ISREG(st.st_mode)) throw_no_source("is not a symbolic link or a regular file");
    const std::optional<detail::data_file> file = detail::read_data_file(path, detail::max_tzif_size, "a zone file");
    if (!file) throw_no_source("may not be read");
    if (!reads_as_zone_file(file->bytes, path)) throw_no_source("is not a zone file");
    if (const time_zone* zone = zone_with_bytes(db, file->bytes)) return zone;
    throw_no_source("is a copy of no zone of the database");
}

}  // namespace

namespace detail {

std::string_view extract_tz_name(std::string_view path) {
    if (path.find("zoneinfo") == std::string_view::npos)
        throw std::runtime_error("current_zone() failed to find \"zoneinfo\" in " + std::string(path));
    const std::size_t dir_end = zoneinfo_dir_end(path);
    if (dir_end == std::string_view::npos) return path;
    return path.substr(dir_end + 1);
}

std::string name_from_tz_link(std::string_view target, std::string_view tz_dir) {
    const std::size_t dir = target.find(tz_dir);
    if (dir == std::string_view::npos) return std::string(target);
    return std::string(target.substr(std::min(target.size(), dir + tz_dir.size() + 1)));
}

std::optional<std::string> name_from_timezone_file(std::istream& in) {
    std::string line;
    if (!std::getline(in, line) || line.empty()) return std::nullopt;
    return line;
}

std::optional<std::string> name_from_sysconfig_clock(std::istream& in) {
    static constexpr std::string_view key = "ZONE=\"";
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        line.erase(0, at + key.size());
        // Without a closing quote rfind gives npos, past the end: erase throws std::out_of_range.
        line.erase(line.rfind('"'));
        return line;
    }
    return std::nullopt;
}

std::optional<std::string> name_from_config_system(std::istream& in) {
    static constexpr std::string_view key = "option zoneName '";
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        const std::size_t start = at + key.size();
        return line.substr(start, line.find('\'', start) - start);
    }
    return std::nullopt;
}

std::vector<std::string> names_in_zone_table(std::string_view text) {
    std::vector<std::string> names;
    while (!text.empty()) {
        const std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(text.size(), line.size() + 1));
        if (line.empty() || line.front() == '#') continue;
        const std::size_t first_tab = line.find('\t');
        if (first_tab == std::string_view::npos) continue;
        const std::size_t second_tab = line.find('\t', first_tab + 1);
        if (second_tab == std::string_view::npos) continue;
        const std::string_view rest = line.substr(second_tab + 1);
        names.emplace_back(rest.substr(0, rest.find('\t')));
    }
    return names;
}

}  // namespace detail

// The first source that names a zone decides: its name is looked up, and a failed lookup is final. Only
// when none names one does a copy of a zone file at /etc/localtime stand for that zone.
const time_zone* tzdb::current_zone() const {
    if (const auto size = link_size("/etc/localtime")) return zone_from_localtime(*this, *size);
    if (const auto size = link_size("/etc/TZ"))
        return locate_zone(detail::name_from_tz_link(detail::read_link_text("/etc/TZ", *size), detail::get_tz_dir()));
    for (const char* file : {"/etc/timezone", "/var/db/zoneinfo"}) {
        if (const auto name = name_in_file(file, detail::name_from_timezone_file)) return locate_zone(*name);
    }
    if (const auto name = name_in_file("/etc/sysconfig/clock", detail::name_from_sysconfig_clock))
        return locate_zone(*name);
    if (const auto name = name_in_file("/etc/config/system", detail::name_from_config_system))
        return locate_zone(*name);
    return zone_of_localtime_copy(*this);
}

const time_zone* current_zone() { return get_tzdb().current_zone(); }

}  // namespace calx
