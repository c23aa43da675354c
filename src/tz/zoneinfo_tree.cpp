// Where the machine's zoneinfo tree lies, and which of its entries are zones.
#include "zoneinfo_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace calx::detail {
namespace {

// The kernel follows at most 40 links in one path; a longer chain is a loop.
constexpr int max_links = 40;

// "<first>" or "<first> leads to <link>, which", for a message about the link the chain has reached.
std::string subject(const std::string& first, const std::string& link) {
    return link == first ? first : first + " leads to " + link + ", which";
}

}  // namespace

bool is_skipped_name(const char* name) noexcept {
    // The entries "." and ".." of a directory listing begin with a dot too, so a recursive walk
    // that asks here first neither loops nor climbs out.
    if (name[0] == '.') return true;
    if (std::strncmp(name, "posix", 5) == 0) return true;
    // These are compared whole and with their case, so "right" leaves out the entry of that name
    // but not one such as "right2".
    static const char* const data_files[] = {
        "Factory",      "iso3166.tab", "right",     "+VERSION",    "version",          "zone.tab",
        "zone1970.tab", "zonenow.tab", "tzdata.zi", "leapseconds", "leap-seconds.list"};
    // Comparing the first characters spares a strcmp for a name that cannot match. An empty name
    // equals none of the list and so is not skipped.
    return std::any_of(std::begin(data_files), std::end(data_files),
                       [name](const char* file) { return name[0] == file[0] && std::strcmp(name, file) == 0; });
}

std::size_t zoneinfo_dir_end(std::string_view path) noexcept {
    // The last match counts: in "/opt/zoneinfo/v2/zoneinfo/Europe/Paris" the directory is
    // "/opt/zoneinfo/v2/zoneinfo".
    const std::size_t zoneinfo = path.rfind("zoneinfo");
    if (zoneinfo == std::string_view::npos) return std::string_view::npos;
    // Searching from the match and not from a "/" right behind it keeps a longer component whole:
    // "/usr/share/zoneinfo.default/UTC" ends before "/UTC".
    return path.find('/', zoneinfo);
}

std::optional<std::string> first_zoneinfo_link_text(const std::string& first, std::string& why) {
    std::string link = first;
    for (int followed = 0; followed < max_links; ++followed) {
        struct stat st {};
        // lstat examines the link itself. stat would go straight to the end of the chain and hide
        // the texts in between, one of which may name the zoneinfo directory.
        if (::lstat(link.c_str(), &st) != 0) {
            why = subject(first, link) +
                  (errno == ENOENT ? " does not exist" : " cannot be examined: " + std::string(std::strerror(errno)));
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode) || st.st_size <= 0) {
            why =
                subject(first, link) + (S_ISLNK(st.st_mode) ? " is an empty symbolic link" : " is not a symbolic link");
            return std::nullopt;
        }
        std::string text = read_link_text(link.c_str(), static_cast<std::size_t>(st.st_size));
        // front() needs a text that is not empty, which read_link_text ensures by throwing. For
        // "/etc/localtime" the text "../usr/share/zoneinfo/UTC" becomes
        // "/etc/../usr/share/zoneinfo/UTC". A link without a "/" gives npos, and npos + 1 wraps to
        // 0, so nothing is put in front.
        if (text.front() != '/') text.insert(0, link.substr(0, link.rfind('/') + 1));
        // The path found is not examined: it may be a link again, as for a zone that is an alias,
        // or may not exist. The caller checks the directory.
        if (text.find("zoneinfo") != std::string::npos) return text;
        link = std::move(text);
    }
    why = first + " begins a chain of more than " + std::to_string(max_links) + " symbolic links";
    return std::nullopt;
}

std::optional<std::string> zoneinfo_dir_of_localtime(std::string& why) {
    const std::optional<std::string> text = first_zoneinfo_link_text("/etc/localtime", why);
    if (!text) return std::nullopt;
    const std::size_t end = zoneinfo_dir_end(*text);
    // The text holds "zoneinfo", so npos means that no "/" follows it, as in a link to
    // "/usr/share/zoneinfo" itself.
    if (end == std::string::npos) {
        why = "/etc/localtime leads to " + *text + ", which is no zone below a zoneinfo directory";
        return std::nullopt;
    }
    std::string dir = text->substr(0, end);
    struct stat st {};
    // stat follows links, so a zoneinfo directory that is itself a link will do.
    const bool missing = ::stat(dir.c_str(), &st) != 0 && errno == ENOENT;
    if (missing || !S_ISDIR(st.st_mode)) {
        why = "/etc/localtime leads into " + dir + (missing ? ", which does not exist" : ", which is not a directory");
        return std::nullopt;
    }
    return dir;
}

// An empty path stays empty, as the size is tested before back() is called.
std::string without_trailing_slashes(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string discover_tz_dir() {
    std::string why;
    // When this fails, its reason stays in `why` for the message below. An exception from reading
    // a link passes through, and the fallback is then not tried.
    if (std::optional<std::string> dir = zoneinfo_dir_of_localtime(why)) return *dir;
    const std::string fallback = without_trailing_slashes(CALX_ZONEINFO_DIR);
    struct stat st {};
    const bool found = ::stat(fallback.c_str(), &st) == 0;
    if (found && S_ISDIR(st.st_mode)) return fallback;
    throw std::runtime_error("discover_tz_dir failed: " + why + ", and " + fallback +
                             (found || errno != ENOENT ? " is not a directory" : " does not exist") +
                             ": install the tzdata package, or link /etc/localtime to a zone of a zoneinfo directory");
}

std::string read_link_text(const char* path, std::size_t size) {
    // One byte more than lstat reported: a full buffer means the link may have grown meanwhile. No text
    // is longer than PATH_MAX, whatever size the file system reports.
    constexpr std::size_t longest = PATH_MAX;
    std::vector<char> buffer(std::min(size, longest) + 1);
    for (;;) {
        const ssize_t n = ::readlink(path, buffer.data(), buffer.size());
        if (n <= 0) throw std::system_error(errno, std::system_category(), "readlink() failed");
        // readlink adds no terminating zero and cuts a long text without an error, so just a
        // result shorter than the buffer is surely whole.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        if (buffer.size() > longest) throw std::system_error(ENAMETOOLONG, std::system_category(), "readlink() failed");
        // A reported size of 10 gives buffers of 11, 22, 44 bytes and so on, up to PATH_MAX + 1. A
        // text that fills that last one ends the loop with ENAMETOOLONG.
        buffer.resize(std::min(buffer.size() * 2, longest + 1));
    }
}

}  // namespace calx::detail
