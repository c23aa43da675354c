// What a zoneinfo tree is, apart from any database made of it: where the machine's tree lies and which
// of its entries are zones. The database's scan, the benchmarks' walk of the tree and the tool share it.
#pragma once

#include <cstddef>
#include <string>

namespace calx::detail {

// Whether a directory entry of a zoneinfo tree is not a zone, at any depth: a hidden name, a name that
// begins with "posix" (the posix copies and posixrules), or one of the tree's data files.
bool is_skipped_name(const char* name) noexcept;

// The zoneinfo directory that the /etc/localtime link names: its text up to the first "/" at or after
// "zoneinfo". A relative text counts from /etc, where the link lives. Throws std::runtime_error
// "discover_tz_dir failed\n" (no link), "discover_tz_dir failed to find zoneinfo\n" or
// "discover_tz_dir failed to find '/'\n", and std::system_error "readlink() failed".
std::string discover_tz_dir();

// The whole text of the symbolic link at `path`, whose length lstat reported as `size`. Reads again
// with a larger buffer when the link grew in between. Throws std::system_error "readlink() failed".
std::string read_link_text(const char* path, std::size_t size);

}  // namespace calx::detail
