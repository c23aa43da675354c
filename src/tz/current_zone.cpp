// Which zone the machine is configured to use, read afresh from the system's configuration each call.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "database.h"

namespace calx {

namespace {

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

// Source 1: /etc/localtime as a symbolic link.
const time_zone* zone_from_localtime(const tzdb& db, std::size_t size) {
    const char* const link = "/etc/localtime";
    static const bool use_realpath = sniff_realpath(link);
    const std::string path = use_realpath ? resolve(link) : detail::read_link_text(link, size);
    return db.locate_zone(detail::extract_tz_name(path));
}

// Sources 3 to 6: a file whose content names the zone, or nothing when the file is missing or
// names none.
template <class Parser>
std::optional<std::string> name_in_file(const char* path, Parser parse) {
    std::ifstream in(path);
    return parse(in);
}

}  // namespace

namespace detail {

std::string_view extract_tz_name(std::string_view path) {
    const std::size_t zoneinfo = path.rfind("zoneinfo");
    if (zoneinfo == std::string_view::npos)
        throw std::runtime_error("current_zone() failed to find \"zoneinfo\" in " + std::string(path));
    const std::size_t slash = path.find('/', zoneinfo);
    if (slash == std::string_view::npos) return path;
    return path.substr(slash + 1);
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

}  // namespace detail

// The first source that names a zone decides: its name is looked up, and a failed lookup is final.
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
    throw std::runtime_error("Could not get current timezone");
}

const time_zone* current_zone() { return get_tzdb().current_zone(); }

}  // namespace calx
