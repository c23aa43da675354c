// Where the machine's zoneinfo tree lies, and which of its entries are zones.
#include "zoneinfo_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace calx::detail {

bool is_skipped_name(const char* name) noexcept {
    if (name[0] == '.') return true;
    if (std::strncmp(name, "posix", 5) == 0) return true;
    static const char* const data_files[] = {
        "Factory",      "iso3166.tab", "right",     "+VERSION",    "version",          "zone.tab",
        "zone1970.tab", "zonenow.tab", "tzdata.zi", "leapseconds", "leap-seconds.list"};
    return std::any_of(std::begin(data_files), std::end(data_files),
                       [name](const char* file) { return name[0] == file[0] && std::strcmp(name, file) == 0; });
}

std::string discover_tz_dir() {
    const char* const link = "/etc/localtime";
    struct stat st {};
    if (::lstat(link, &st) != 0 || !S_ISLNK(st.st_mode) || st.st_size <= 0)
        throw std::runtime_error("discover_tz_dir failed\n");
    std::string text = read_link_text(link, static_cast<std::size_t>(st.st_size));
    if (text.front() != '/') text.insert(0, "/etc/");
    const std::size_t zoneinfo = text.find("zoneinfo");
    if (zoneinfo == std::string::npos) throw std::runtime_error("discover_tz_dir failed to find zoneinfo\n");
    const std::size_t slash = text.find('/', zoneinfo);
    if (slash == std::string::npos) throw std::runtime_error("discover_tz_dir failed to find '/'\n");
    text.resize(slash);
    return text;
}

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

}  // namespace calx::detail
