// The database: the zoneinfo tree it is read from, its scan, leap seconds and version, the process-wide
// list, lookup, and the machine's zone. The only layer that touches process-wide state.
//   zoneinfo_tree.cpp  where the machine's tree lies and which entries are zones
//   scan.cpp           a database from a tree: zones, leap seconds, version; the zones' origin
//   leap_seconds.cpp   the leap second sources of a tree
//   tzdb_list.cpp      the process-wide list and its first build
//   lookup.cpp         a zone by name
//   current_zone.cpp   the machine's configured zone
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calx/tz.h"
#include "zoneinfo_tree.h"
#include "zones.h"

namespace calx::detail {

// ---- The tree and its scan -------------------------------------------------------------------------

// The machine's zoneinfo directory, discovered from /etc/localtime on the first successful call.
// Never ends in "/".
const std::string& get_tz_dir();
// A complete database of the machine's tree: zones sorted by name, leap seconds, version.
std::unique_ptr<tzdb> init_tzdb();
// A complete database of the tree at `dir`, whose zones load from it.
std::unique_ptr<tzdb> read_tzdb(const std::string& dir);

// A database's leap_seconds is filled late, once, by the first zone load whose file carries leap-second
// records when the scan found no leap second list. This mutex serialises that fill with the other loads:
// hold it to read a database's leap_seconds while its zones may still load.
std::mutex& leap_seconds_mutex();

// ---- Leap second sources -------------------------------------------------------------------------------

// The leap seconds of the first source under `dir` that opens.
std::vector<leap_second> find_read_and_leap_seconds(const std::string& dir);
// The two text grammars, on an open stream.
std::vector<leap_second> read_leapseconds(std::istream& in);
std::vector<leap_second> read_leap_seconds_list(std::istream& in);

// ---- Lookup --------------------------------------------------------------------------------------------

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
// last "zoneinfo" (the whole path when none follows). A view into `path`.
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

}  // namespace calx::detail
