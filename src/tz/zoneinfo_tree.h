// What a zoneinfo tree is, apart from any database made of it: where the machine's tree lies and which
// of its entries are zones. The database's scan, the benchmarks' walk of the tree and the tool share it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace calx::detail {

// Whether a directory entry of a zoneinfo tree is not a zone, at any depth: a hidden name, a name that
// begins with "posix" (the posix copies and posixrules), or one of the tree's data files.
bool is_skipped_name(const char* name) noexcept;

// Where the zoneinfo directory of a path through it ends: at the first "/" at or after the last
// "zoneinfo". The directory is what comes before, the zone's name what follows; npos when the path has
// no "zoneinfo" or no "/" after it.
std::size_t zoneinfo_dir_end(std::string_view path) noexcept;

// Follows the symbolic links from `link`, one text at a time (a relative text counts from the directory
// of its link), and returns the first text that holds "zoneinfo", made absolute. Nothing when the chain
// ends first, or after 40 links; `why` then says where, as "<path> does not exist" or "<path> is not a
// symbolic link". Throws std::system_error "readlink() failed".
std::optional<std::string> first_zoneinfo_link_text(const std::string& link, std::string& why);

// The zoneinfo directory that the /etc/localtime link names: the first text of its chain of links that
// holds "zoneinfo", up to the "/" that zoneinfo_dir_end finds, when that is a directory. Nothing when
// /etc/localtime names none; `why` then says what it found instead, as "/etc/localtime does not exist".
std::optional<std::string> zoneinfo_dir_of_localtime(std::string& why);

// A directory's path as the library names it: without a trailing "/" (the root stays "/").
std::string without_trailing_slashes(std::string dir);

// The machine's zoneinfo directory: the one /etc/localtime leads into, else the build's default
// (CALX_ZONEINFO_DIR) when it is a directory. Never ends in "/". Throws std::runtime_error
// "discover_tz_dir failed: <what was tried>: <what to do>" when neither is one.
std::string discover_tz_dir();

// The whole text of the symbolic link at `path`, whose length lstat reported as `size`. Reads again
// with a larger buffer when the link grew in between, up to the longest path the system allows.
// Throws std::system_error "readlink() failed".
std::string read_link_text(const char* path, std::size_t size);

}  // namespace calx::detail
