// The database: the zoneinfo tree it is read from, its scan, leap seconds and version, the process-wide
// list, lookup, and the machine's zone. The only layer that touches process-wide state.
//   zoneinfo_tree.cpp  where the machine's tree lies and which entries are zones
//   data_files.cpp     reading the small files that are not zones, guarded as zone files are
//   scan.cpp           a database from a tree: zones, leap seconds, version; the zones' origin
//   leap_seconds.cpp   the leap second sources of a tree
//   tzdb_list.cpp      the process-wide list, its first build and its reloads
//   lookup.cpp         a zone by name
//   current_zone.cpp   the machine's configured zone
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calx/tz.h"
#include "small_file.h"
#include "zoneinfo_tree.h"
#include "zones.h"

namespace calx::detail {

// ---- Files that are not zones ----------------------------------------------------------------------

// A small file of the tree or of the system's configuration, and what fstat said of it.
struct data_file {
    std::string bytes;
    struct stat status;
};

// The bytes of a file that is not a zone: a leap second list, a version file, a zone table, a
// configuration file. Opened without blocking (a FIFO would wait for a writer for ever) and refused
// unless it is a regular file (a device such as /dev/zero never ends). Nothing when it does not exist or
// may not be read, as for a missing file. Throws std::runtime_error "<path>: not a regular file" and
// "<path>: longer than <limit> bytes, too long for <kind>", and std::system_error "<path>: cannot read"
// with the cause for a resource failure.
std::optional<data_file> read_data_file(const std::string& path, std::size_t limit, const char* kind);
// The same for a file of which only the beginning counts: at most its first `limit` bytes.
std::optional<data_file> read_data_file_head(const std::string& path, std::size_t limit);

// Called, when set, with each directory and file the database layer is about to open, so that a test can
// use up a resource at that moment. Null outside tests.
extern void (*before_open)(const std::string& path);

// ---- The tree and its scan -------------------------------------------------------------------------

// A digest of the files a database is made from: the name, size, modification time and identity
// (device and inode) of each zone file, leap second source and version file. The same tree gives the
// same digest in whatever order it is scanned.
class tree_fingerprint {
    std::uint64_t digest_ = 0;

public:
    void add(std::string_view name, const struct stat& status) noexcept;
    std::uint64_t digest() const noexcept { return digest_; }
};

// The machine's zoneinfo directory, found on the first successful call: the one /etc/localtime leads
// into, else the build's default (CALX_ZONEINFO_DIR) when it is a directory. Never ends in "/". Throws
// std::runtime_error "discover_tz_dir failed: <what was tried>: <what to do>" when neither is one.
const std::string& get_tz_dir();
// A complete database of the machine's tree: zones sorted by name, leap seconds, version.
std::unique_ptr<tzdb> init_tzdb(tree_fingerprint* fingerprint = nullptr);
// A complete database of the tree at `dir`, whose zones load from it; `fingerprint`, when given, takes
// in every file it is made from. Throws std::system_error "<dir>: cannot open the zoneinfo directory"
// when `dir` cannot be listed, and "<path>: cannot read" when a resource failure keeps a directory,
// an entry or a data file of the tree from being read; a directory that may not be read is left out.
std::unique_ptr<tzdb> read_tzdb(const std::string& dir, tree_fingerprint* fingerprint = nullptr);
// The version of the tree at `dir`: the first word of +VERSION, else of version, else what the first
// line of tzdata.zi names ("# version 2025b"), else "unknown". An empty +VERSION gives "".
std::string get_version(const std::string& dir, tree_fingerprint* fingerprint = nullptr);

// A database's leap_seconds is filled late, once, by the first zone load whose file carries leap-second
// records when the scan found no leap second list. This mutex serialises that fill with the other loads:
// hold it to read a database's leap_seconds while its zones may still load.
std::mutex& leap_seconds_mutex();

// ---- Leap second sources -------------------------------------------------------------------------------

// The leap seconds of the first source under `dir` that exists; `fingerprint`, when given, takes it in.
std::vector<leap_second> find_read_and_leap_seconds(const std::string& dir, tree_fingerprint* fingerprint = nullptr);
// The two text grammars, on an open stream.
std::vector<leap_second> read_leapseconds(std::istream& in);
std::vector<leap_second> read_leap_seconds_list(std::istream& in);

// ---- Lookup --------------------------------------------------------------------------------------------

// The zone of `db` named exactly `name`, or null.
const time_zone* find_zone(const tzdb& db, std::string_view name) noexcept;

// Bounds how deeply lookups nest on one thread.
struct recursion_limiter {
    std::uint32_t depth_ = 0;
    std::uint32_t limit_ = 10;

    // Gives back one level of depth when the lookup that took it ends.
    class restore_recursion_depth {
        recursion_limiter* limiter_;

    public:
        explicit restore_recursion_depth(recursion_limiter* limiter) noexcept : limiter_(limiter) {}
        restore_recursion_depth(const restore_recursion_depth&) = delete;
        restore_recursion_depth& operator=(const restore_recursion_depth&) = delete;
        ~restore_recursion_depth() { --limiter_->depth_; }
    };

    // One level deeper. Throws std::runtime_error "recursion limit of <limit> exceeded".
    restore_recursion_depth count();
};

// ---- Current zone detection ----------------------------------------------------------------------------
// One parser per configuration source, on the source's content; current_zone applies them to the files.

// The zone name in a path through the zoneinfo directory: what follows the first "/" at or after the
// last "zoneinfo", as zoneinfo_dir_end finds it (the whole path when none follows). A view into `path`.
// Throws std::runtime_error "current_zone() failed to find \"zoneinfo\" in <path>".
std::string_view extract_tz_name(std::string_view path);
// The zone name in the link text of /etc/TZ: what follows the zoneinfo directory path and one
// separator, or the whole text when the directory path does not occur in it.
std::string name_from_tz_link(std::string_view target, std::string_view tz_dir);
// /etc/timezone and /var/db/zoneinfo: the first line, unless it is missing or empty.
std::optional<std::string> name_from_timezone_file(std::istream& in);
// /etc/sysconfig/clock: the first line holding ZONE=" gives what follows it, up to the last double
// quote. Throws std::out_of_range when no double quote follows.
std::optional<std::string> name_from_sysconfig_clock(std::istream& in);
// /etc/config/system: the first line holding option zoneName ' gives what follows it, up to the next
// single quote or the end of the line.
std::optional<std::string> name_from_config_system(std::istream& in);
// zone1970.tab and zone.tab: the third tab-separated field of each line that is not a comment, in order.
std::vector<std::string> names_in_zone_table(std::string_view text);

}  // namespace calx::detail
